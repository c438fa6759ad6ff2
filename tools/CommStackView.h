#pragma once
// The packet view: every packet of the communication stack as one row of a
// grid, coloured by how far the packet has got, and a pop-up menu that
// changes the stack's default VTTL and lifetime of later packets.
//
// TCommStackViewFrame is the grid with its colour legend and its 500 ms
// re-lay timer; TCommStackView is the always-on-top window around it. What a
// row shows (texts, colour, the cut of a long text) and the check of a new
// default are plain static functions that tests call without a screen.
//
// Threads: main thread only. Every packet field is written on the main
// thread (the serial workers post their results there), so a row never sees
// a packet half changed.
#include <QAbstractScrollArea>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "comm/CommStackPacket.h"
#include "core/ValueTypes.h"
#include "platform/ShownTimer.h"

class QAction;
class QMenu;
class TCommStack;
class TLed;

// How far a packet has got; decides its row colour.
enum class TPacketRowState { Pending, Sent, Delivered, HandledOk, HandledError };

// A draw grid: fixed row height, column widths set by its owner, every cell
// painted by the owner's DrawCell; scrolls by whole rows.
class TPacketListGrid : public QAbstractScrollArea {
public:
    explicit TPacketListGrid(QWidget* parent = nullptr);

    void SetColCount(int count);
    void SetRowCount(int count);
    void SetColWidth(int column, int width);
    int ColCount() const { return static_cast<int>(ColWidths_.size()); }
    int RowCount() const { return RowCount_; }
    int ColWidth(int column) const;
    int DefaultRowHeight() const { return RowHeight_; }
    // The first row shown below the title row.
    int TopRow() const;
    // The cell's rectangle in the viewport; empty when it is not shown.
    QRect CellRect(int column, int row) const;

    std::function<void(QPainter& painter, int column, int row, const QRect& rect)> DrawCell;
    // After the grid changed its size.
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollRange();

    std::vector<int> ColWidths_;
    int RowCount_ = 0;
    int RowHeight_ = 18;
};

class TCommStackViewFrame : public QWidget {
public:
    explicit TCommStackViewFrame(QWidget* parent = nullptr);
    ~TCommStackViewFrame() override;

    // Keeps the list (not owned) and takes over its change event: from now
    // on a change of the list re-lays the grid directly. Null disconnects
    // (the previous list's change event is cleared).
    void SetPacketList(TCommStackPacketList* list);
    TCommStackPacketList* PacketList() const { return PacketList_; }
    // Column widths, row count (packets + 1, or 2 with no packets), repaint.
    void UpdateLayout();
    // The width of columns 1 to 7: 200 for the name, 60 for the others,
    // widened where the grid's fonts need more to show the title and the
    // widest text whole. Column 0 takes what the others leave.
    int ColumnWidth(int column) const;
    // The same from the handlers (list changes, the timer, resizing): a
    // hidden frame only notes that its grid is out of date and lays it out
    // when it is shown.
    void LayOutWhenShown();

    // Handlers.
    void ListChanged();
    void PacketListChanged(TCommStack* sender);
    void LayoutUpdateTimer();

    // ---- what a row shows ----
    static TPacketRowState RowState(const TCommStackPacket& packet);
    // The row colour of a state (the legend's colours).
    const TRGBColor& ColorOf(TPacketRowState state) const;
    // The text of a packet's cell in a column (0 to 7; empty otherwise).
    static std::string CellText(const TCommStackPacket& packet, int column);
    // A text that is wider than the cell less the width of "XXXX" is cut at
    // its end until it is no wider than the cell less the width of "....",
    // and "..." is appended.
    static std::string FitText(const std::string& text, int cellWidth,
                               const std::function<int(const std::string&)>& widthOf);
    static int ColumnCount();

    TPacketListGrid* Grid() const { return PacketListGrid_; }
    // The 500 ms re-lay and countdown: switched on by the main window, it
    // runs only while the list shows.
    platform::ShownTimer* LayoutUpdate() const { return LayoutUpdate_; }
    QWidget* ToolBar() const { return ToolBar1_; }

    TRGBColor PendingColor;
    TRGBColor SentColor;
    TRGBColor DeliveredColor;
    TRGBColor HandledOkColor;
    TRGBColor HandledErrorColor;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool LayoutStale_ = false;
    void PacketListGridDrawCell(QPainter& painter, int column, int row, const QRect& rect);

    TCommStackPacketList* PacketList_ = nullptr;
    std::vector<int> ColumnWidths_;
    TPacketListGrid* PacketListGrid_;
    QWidget* ToolBar1_;
    platform::ShownTimer* LayoutUpdate_;
};

class TCommStackView : public QWidget {
public:
    explicit TCommStackView(QWidget* parent = nullptr);
    ~TCommStackView() override;

    // Keeps the stack (not owned), hands its packet list to the frame and
    // sends its list-changed event to the frame. Null disconnects.
    void SetCommStack(TCommStack* stack);
    TCommStack* CommStack() const { return Stack_; }

    // The pop-up menu's commands: an input box with the current default;
    // a valid entry becomes the default of later packets.
    void SetVTTLMenuItemClick();
    void SetTTLMenuItemClick();

    // The entry of a new default: an integer from min to max.
    static bool ParseDefault(const std::string& text, std::int64_t min, std::int64_t max, std::uint32_t& value);
    static constexpr std::int64_t MaxDefaultSeconds = 86400;

    TCommStackViewFrame* Frame() const { return CommStackViewFrame_; }
    QMenu* PopupMenu() const { return PopupMenu_; }
    QAction* SetVTTLMenuItem() const { return SetVTTLMenuItem_; }
    QAction* SetTTLMenuItem() const { return SetTTLMenuItem_; }

protected:
    // Closing only hides the window.
    void closeEvent(QCloseEvent* event) override;

private:
    // Asks for a new default (name: "VTTL", "TTL"), shown with its current value, and hands a valid one to set.
    void AskDefault(const std::string& name, std::uint32_t current, std::int64_t min,
                    void (TCommStack::*set)(std::int64_t));

    TCommStack* Stack_ = nullptr;
    TCommStackViewFrame* CommStackViewFrame_;
    QMenu* PopupMenu_;
    QAction* SetVTTLMenuItem_;
    QAction* SetTTLMenuItem_;
};
