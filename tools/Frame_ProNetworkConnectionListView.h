#pragma once
// The connection list frame of the pro-network view: one grid row per TCP
// link of the station (identifiers, addresses, ports, byte counters), each
// row coloured by the link's state, and a legend of the three colours. It
// tells its owner when the set of links changed. Main thread only.
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DynamicList.h"
#include "core/ValueTypes.h"
#include "platform/ShownTimer.h"

class QPainter;
class TLed;
class TNetPortConnection;
using TNetPortConnectionList = TDynamicList<TNetPortConnection>;

// A grid of cells that its owner draws (a header row, then data rows), with
// fixed row height and settable column widths. Rows that do not fit scroll
// with a vertical scroll bar.
class TDrawGrid : public QAbstractScrollArea {
public:
    using TDrawCell = std::function<void(QPainter& painter, int column, int row, const QRect& rect)>;

    explicit TDrawGrid(QWidget* parent = nullptr);

    void SetColCount(int count);
    int ColCount() const { return static_cast<int>(ColWidths_.size()); }
    void SetRowCount(int count);
    int RowCount() const { return RowCount_; }
    void SetColWidth(int column, int width);
    int ColWidth(int column) const;
    // Every column takes this width.
    void SetDefaultColWidth(int width);
    // The cell's rectangle in the grid's coordinates (grid lines excluded),
    // measured from the first row, scrolled or not.
    QRect CellRect(int column, int row) const;
    // The width and height the cells are drawn in: the grid's size less the
    // scroll bar when the rows need one (also before the grid is laid out).
    int ClientWidth() const;
    int ClientHeight() const;
    // The first row drawn at the top; whether the row shows whole.
    int TopRow() const;
    bool RowInView(int row) const;
    // Draws the cells again (at the next paint).
    void Invalidate();

    int DefaultRowHeight = 24;
    int GridLineWidth = 1;
    // Keeps the last row in view while the grid is scrolled to its end, so
    // that rows added at the end show as they come.
    bool FollowLastRow = false;
    TDrawCell OnDrawCell;
    // After every change of the grid's size.
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int RowPitch() const { return DefaultRowHeight + GridLineWidth; }
    void UpdateScrollRange();

    std::vector<int> ColWidths_;
    int RowCount_ = 0;
};

class TProNetworkConnectionListView : public QWidget {
public:
    enum Column { NetworkId, RemoteAddress, LocalPort, RemotePort, BytesSent, BytesReceived, BytesInBuffer, LAST };

    explicit TProNetworkConnectionListView(QWidget* parent = nullptr);

    // The links shown; the list's change event becomes ListChanged.
    void SetConnectionList(TNetPortConnectionList* list);
    void ListChanged();
    // Columns, their widths and the row count follow the grid and the list.
    void UpdateLayout();
    // The activity decay of LayoutUpdate: every active link one step less.
    void LayoutUpdateTimer();
    // Every active link that many steps less (at most to idle).
    void DecayActivity(std::uint32_t steps);

    // The text of a byte count: plain up to 2048, then K, M or G with at
    // most six characters of number.
    static std::string FormatBytes(std::uint32_t count);
    static const char* ColumnTitle(int column);
    static std::string CellText(TNetPortConnection* link, int column);
    // A text shortened with "..." to fit a cell of the width, measured by widthOf.
    static std::string FitText(std::string text, int cellWidth, const std::function<int(const std::string&)>& widthOf);
    TRGBColor RowColor(TNetPortConnection* link) const;

    TNetPortConnectionList* Connections = nullptr;
    // Addresses the station keeps linked, or was denied by, that have no
    // link listed: each shows as a row after the links, with the text of
    // its state (a re-link to come, a denial) and its address.
    struct AddressRow {
        std::string Address;
        std::string Text;
    };
    std::function<std::vector<AddressRow>()> AddressRows;
    std::function<void()> OnListChanged;
    TRGBColor OpenIdleColor;
    TRGBColor OpenActiveColor;
    TRGBColor ClosedColor;

    TDrawGrid* ConnectionListGrid;
    TLed* OpenIdleLed;
    TLed* OpenActiveLed;
    TLed* ClosedLed;
    // The 500 ms refresh: switched on by the view's owner, it runs only while
    // the list shows; at a show the links' activity first decays by the
    // ticks the hidden time held.
    platform::ShownTimer LayoutUpdate{this, 500, false};
    // Where a failure while drawing a cell is reported (no dialog opens from
    // a paint); the view writes it to the network log.
    std::function<void(const std::string&)> OnDrawError;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawCell(QPainter& painter, int column, int row, const QRect& rect);
    // The rows the grid needs for the links and the address rows.
    int NeededRows();

    // The address rows as last laid out (drawn from this copy).
    std::vector<AddressRow> Addresses_;
    QElapsedTimer HiddenSince_;
};
