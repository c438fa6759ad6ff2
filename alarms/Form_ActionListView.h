#pragma once
// The action list window: an application-wide, always-on-top window that
// shows the alarm action items in a grid with their states (selected,
// associated with the selected one, just fired), creates, edits and deletes
// them through the action editor, binds each item to the slave windows and
// ports its IDs name, offers the editor the ports that may be used (those
// not taking part in a route), removes the items of a closing slave window
// and keeps the items in the workspace (node ACTION_EDITOR).
//
// The items, their triggers and actions are the TActionList it holds; its
// 500 ms timer drives this window's tick: the heart-beat LED, the buttons'
// enabling, the list's evaluation, the grid's repaint. Main thread only.
#include <QAbstractScrollArea>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "alarms/ActionList.h"
#include "app/VarixPort.h"
#include "platform/WindowColors.h"

class QMouseEvent;
class QPaintEvent;
class QPainter;
class QResizeEvent;
class QShowEvent;
class QStatusBar;
class QToolBar;
class QToolButton;
class TActionEditorForm;
class TLed;
class TXMLNode;

// A grid that its owner draws cell by cell: fixed rows stay at the top, the
// other rows scroll by whole rows. One-pixel lines separate the cells.
class TActionListGrid : public QAbstractScrollArea {
public:
    explicit TActionListGrid(QWidget* parent = nullptr);

    static constexpr int DefaultRowHeight = 20;

    void SetLayout(int rowCount, int fixedRows, std::vector<int> columnWidths);
    int RowCount() const { return RowCount_; }
    int FixedRows() const { return FixedRows_; }
    const std::vector<int>& ColumnWidths() const { return ColumnWidths_; }
    // The width the columns are laid out in.
    int GridWidth() const;
    // The row under a point of the viewport; -1 below the last row.
    int RowAt(int y) const;
    // Draws every visible cell onto the painter (the viewport's paint and pictures).
    void DrawCells(QPainter& painter);

    std::function<void(QPainter& painter, int column, int row, const QRect& rect)> OnDrawCell;
    std::function<void(int row, Qt::MouseButton button)> OnMouseDown;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateScrollRange();

    int RowCount_ = 1;
    int FixedRows_ = 0;
    std::vector<int> ColumnWidths_;
};

class TActionListViewForm : public QWidget {
public:
    using TSlaveWindowList = TDynamicList<TMDIChild>;

    // Column titles and the widths of columns 1 to 4.
    static constexpr std::array<const char*, 6> ColumnTitles{"Event Port",  "Event Type",  "Time Type",
                                                             "Action Time", "Action Type", "Action Port"};
    static constexpr std::array<int, 4> FixedColumnWidths{250, 75, 75, 200};
    // Row colours (0x00BBGGRR).
    static constexpr platform::WindowColor IdleColor = 0xC8FFFF;        // 255, 255, 200
    static constexpr platform::WindowColor SelectedColor = 0x84BBBB;    // 187, 187, 132
    static constexpr platform::WindowColor AssociatedColor = 0x84BBFF;  // 255, 187, 132
    static constexpr platform::WindowColor FiredColor = 0x84FFBB;       // 187, 255, 132

    explicit TActionListViewForm(QWidget* parent = nullptr);
    ~TActionListViewForm() override;

    // ---- called by the main window ----
    // Keeps the main window's slave windows (not owned) and hands them to the editor.
    void SetSlaveList(TSlaveWindowList* list);
    // The action editor (not owned); it gets the slave list and the port lists.
    void SetActionEditor(TActionEditorForm* editor);
    void Start();
    void Stop();
    bool IsRunning() const { return ActionList.Running; }
    // The four port lists rebuilt from the local slave windows, without
    // routed ports.
    void UpdatePortLists();
    // Removes the items whose event or action slave is the slave ID.
    void DeleteSlaveActions(const std::string& slaveId);
    // HEIGHT, WIDTH, VISIBLE and the ACTION_LIST with one ACTION per item.
    void WriteXML(TXMLNode* node);
    // Replaces the items by those of the node and binds them to the open
    // slave windows and their ports. Window values that are missing or not
    // numbers leave the window as it is. The list runs afterwards, whatever
    // the node holds (also with no node).
    void ReadXML(TXMLNode* node);

    // ---- items ----
    // Binds the item to the windows and ports its IDs name in the lists and
    // takes its trigger state from the present values.
    void LinkActionItem(TActionItem* item);
    // The automated flags of the ports of every item set.
    void SetAllAutomatedFlags();

    // ---- the window's handlers ----
    void FormShow();
    // Create needs a local slave window, Edit and Delete a selected item.
    void RefreshButtons();
    void FormResize();
    void UpdateTimerTimer();
    void CreateButtonClick();
    void EditButtonClick();
    void DeleteButtonClick();
    void ActionListGridMouseDown(int row, Qt::MouseButton button);
    void ActionListGridDrawCell(QPainter& painter, int column, int row, const QRect& rect);
    void UpdateGridLayout();

    // ---- grid contents ----
    // The text of an item's cell in a column (0 to 5).
    static std::string CellText(const TActionItem& item, int column);
    // The colour of an item's row.
    static platform::WindowColor RowColor(const TActionItem& item);
    // A text fitted to a cell: one wider than the cell less "XXXX" loses
    // characters from its end until it is no wider than the cell less
    // "...." (never past the empty text), then gets "...".
    static std::string FitText(const std::string& text, int cellWidth,
                               const std::function<int(const std::string&)>& textWidth);
    // The column widths for a grid width and an item count.
    static std::vector<int> ColumnWidthsFor(int gridWidth, std::uint32_t itemCount);

    // ---- parts ----
    TActionListGrid* ActionListGrid() const { return ActionListGrid_; }
    QToolButton* CreateButton() const { return CreateButton_; }
    QToolButton* EditButton() const { return EditButton_; }
    QToolButton* DeleteButton() const { return DeleteButton_; }
    TLed* HeartBeatLed() const { return HeartBeatLed_; }
    TLed* LegendLed(int index) const { return LegendLeds_[static_cast<std::size_t>(index)]; }

    // ---- fields ----
    TVarixPortList DigitalOutputPorts{"DigitalOutputPorts"};
    TVarixPortList DigitalInputPorts{"DigitalInputPorts"};
    TVarixPortList AnalogInputPorts{"AnalogInputPorts"};
    TVarixPortList InputPorts{"InputPorts"};
    TSlaveWindowList* SlaveList = nullptr;
    // The items, their triggers and their actions.
    TActionList ActionList;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void HandPortListsToEditor();
    void SetAutomated(TActionItem* item, bool automated);
    // Clears the item's port flags, unbinds it and deletes it from the list.
    void DropItem(TActionItem* item);
    // The update broadcasts after an item was created or edited.
    void BroadcastItemSlaves(const TActionItem* item);
    bool IsListed(const TMDIChild* slave) const;
    TActionItem* FirstSelected() const;

    TActionEditorForm* ActionEditor_ = nullptr;
    QToolBar* ToolBar1_;
    QToolButton* CreateButton_;
    QToolButton* EditButton_;
    QToolButton* DeleteButton_;
    TLed* HeartBeatLed_;
    TActionListGrid* ActionListGrid_;
    QToolBar* ToolBar2_;
    std::array<TLed*, 4> LegendLeds_{};
    QStatusBar* StatusBar1_;
};
