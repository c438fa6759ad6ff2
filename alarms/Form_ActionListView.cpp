#include "alarms/Form_ActionListView.h"

#include <QFontMetrics>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "alarms/Form_ActionEditor.h"
#include "app/Slave.h"
#include "components/CellText.h"
#include "components/Led.h"
#include "components/XmlRead.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "platform/Text.h"

namespace {

using platform::FromBytes;

int TextTop(const QRect& rect, const QFontMetrics& metrics)
{
    return rect.top() + rect.height() / 2 - metrics.boundingRect("Test").height() / 2;
}

}  // namespace

// ---------------------------------------------------------------- grid

TActionListGrid::TActionListGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName("ActionListGrid");
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
}

void TActionListGrid::SetLayout(int rowCount, int fixedRows, std::vector<int> columnWidths)
{
    RowCount_ = std::max(rowCount, 1);
    FixedRows_ = std::clamp(fixedRows, 0, RowCount_);
    ColumnWidths_ = std::move(columnWidths);
    UpdateScrollRange();
    viewport()->update();
}

int TActionListGrid::GridWidth() const
{
    return viewport()->width();
}

void TActionListGrid::UpdateScrollRange()
{
    const int pitch = DefaultRowHeight + 1;
    const int visible = std::max(0, (viewport()->height() - FixedRows_ * pitch) / pitch);
    const int scrollable = RowCount_ - FixedRows_;
    verticalScrollBar()->setRange(0, std::max(0, scrollable - visible));
    verticalScrollBar()->setPageStep(std::max(1, visible));
}

int TActionListGrid::RowAt(int y) const
{
    if (y < 0) return -1;
    const int pitch = DefaultRowHeight + 1;
    const int line = y / pitch;
    const int row = line < FixedRows_ ? line : line + verticalScrollBar()->value();
    return row < RowCount_ ? row : -1;
}

void TActionListGrid::DrawCells(QPainter& painter)
{
    const int pitch = DefaultRowHeight + 1;
    painter.fillRect(QRect(QPoint(0, 0), viewport()->size()), Qt::white);
    int total = 0;
    for (int w : ColumnWidths_) total += std::max(w, 0) + 1;
    int y = 0;
    for (int line = 0; y < viewport()->height(); ++line, y += pitch) {
        const int row = line < FixedRows_ ? line : line + verticalScrollBar()->value();
        if (row >= RowCount_) break;
        painter.fillRect(QRect(0, y, total, pitch), platform::ToQColor(platform::clSilver));
        int x = 0;
        for (std::size_t column = 0; column < ColumnWidths_.size(); ++column) {
            const int w = std::max(ColumnWidths_[column], 0);
            const QRect cell(x, y, w, DefaultRowHeight);
            painter.save();
            painter.setClipRect(cell);
            if (OnDrawCell) OnDrawCell(painter, static_cast<int>(column), row, cell);
            painter.restore();
            x += w + 1;
        }
    }
}

void TActionListGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    DrawCells(painter);
}

void TActionListGrid::mousePressEvent(QMouseEvent* event)
{
    if (OnMouseDown) OnMouseDown(RowAt(static_cast<int>(event->position().y())), event->button());
}

void TActionListGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
}

// ---------------------------------------------------------------- window

TActionListViewForm::TActionListViewForm(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("ActionListViewForm");
    setWindowTitle("Action List");
    for (TVarixPortList* list : {&DigitalOutputPorts, &DigitalInputPorts, &AnalogInputPorts, &InputPorts})
        list->SetDeleteData(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1_ = new QToolBar(this);
    ToolBar1_->setObjectName("ToolBar1");
    auto addButton = [this](const char* name, const char* caption) {
        auto* button = new QToolButton(ToolBar1_);
        button->setObjectName(name);
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        ToolBar1_->addWidget(button);
        return button;
    };
    auto addSplitter = [this](const char* name) { ToolBar1_->addSeparator()->setObjectName(name); };
    CreateButton_ = addButton("CreateButton", "Create");
    addSplitter("Splitter1");
    EditButton_ = addButton("EditButton", "Edit");
    addSplitter("Splitter2");
    DeleteButton_ = addButton("DeleteButton", "Delete");
    addSplitter("Splitter3");
    EditButton_->setEnabled(false);
    DeleteButton_->setEnabled(false);
    HeartBeatLed_ = new TLed(ToolBar1_, "00:00:00", lsRectangle);
    HeartBeatLed_->setObjectName("HeartBeatLed");
    HeartBeatLed_->vSetONColor(platform::clLime);
    HeartBeatLed_->vSetOFFColor(platform::clGreen);
    HeartBeatLed_->setFixedSize(70, 18);
    ToolBar1_->addWidget(HeartBeatLed_);
    layout->addWidget(ToolBar1_);

    ActionListGrid_ = new TActionListGrid(this);
    ActionListGrid_->OnDrawCell = [this](QPainter& p, int c, int r, const QRect& rect) {
        ActionListGridDrawCell(p, c, r, rect);
    };
    ActionListGrid_->OnMouseDown = [this](int row, Qt::MouseButton button) { ActionListGridMouseDown(row, button); };
    layout->addWidget(ActionListGrid_, 1);

    ToolBar2_ = new QToolBar(this);
    ToolBar2_->setObjectName("ToolBar2");
    static constexpr std::array<const char*, 4> ledNames{"IdleLed", "SelectedLed", "AssociatedLed", "TriggeredLed"};
    static constexpr std::array<const char*, 4> captions{" Idle / Not Selected      ", " Selected      ",
                                                         " Associated      ", " Triggered"};
    for (std::size_t i = 0; i < LegendLeds_.size(); ++i) {
        auto* led = new TLed(ToolBar2_);
        led->setObjectName(ledNames[i]);
        led->setFixedSize(13, 13);
        ToolBar2_->addWidget(led);
        auto* caption = new QLabel(captions[i], ToolBar2_);
        caption->setObjectName(QString(ledNames[i]) + "Caption");
        ToolBar2_->addWidget(caption);
        LegendLeds_[i] = led;
    }
    layout->addWidget(ToolBar2_);

    StatusBar1_ = new QStatusBar(this);
    StatusBar1_->setObjectName("StatusBar1");
    StatusBar1_->setSizeGripEnabled(false);
    layout->addWidget(StatusBar1_);

    connect(CreateButton_, &QToolButton::clicked, this, [this] { CreateButtonClick(); });
    connect(EditButton_, &QToolButton::clicked, this, [this] { EditButtonClick(); });
    connect(DeleteButton_, &QToolButton::clicked, this, [this] { DeleteButtonClick(); });

    // The list's timer drives the whole tick of this window.
    QObject::disconnect(&ActionList.UpdateTimer, &QTimer::timeout, nullptr, nullptr);
    connect(&ActionList.UpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });
    ActionList.ActionItems.OnChange = [this] {
        UpdateGridLayout();
        ActionList.FollowWork();
    };

    resize(1000, 300);
    UpdateGridLayout();
}

TActionListViewForm::~TActionListViewForm()
{
    ActionList.Stop();
    ActionList.ActionItems.OnChange = nullptr;
}

void TActionListViewForm::SetSlaveList(TSlaveWindowList* list)
{
    SlaveList = list;
    ActionList.SetSlaveList(list);
    if (ActionEditor_) ActionEditor_->Logic.SlaveList = list;
}

void TActionListViewForm::SetActionEditor(TActionEditorForm* editor)
{
    ActionEditor_ = editor;
    if (!editor) return;
    editor->Logic.SlaveList = SlaveList;
    HandPortListsToEditor();
}

void TActionListViewForm::HandPortListsToEditor()
{
    if (!ActionEditor_) return;
    ActionEditor_->Logic.DigitalInputPorts = &DigitalInputPorts;
    ActionEditor_->Logic.AnalogInputPorts = &AnalogInputPorts;
    ActionEditor_->Logic.InputPorts = &InputPorts;
    ActionEditor_->Logic.DigitalOutputPorts = &DigitalOutputPorts;
}

void TActionListViewForm::Start()
{
    ActionList.Start();
}

void TActionListViewForm::Stop()
{
    ActionList.Stop();
}

void TActionListViewForm::UpdatePortLists()
{
    for (TVarixPortList* list : {&DigitalOutputPorts, &DigitalInputPorts, &AnalogInputPorts, &InputPorts})
        list->Clear();
    for (std::uint32_t i = 0; SlaveList && i < SlaveList->GetCount(); ++i) {
        const TMDIChild* slave = SlaveList->GetData(i);
        if (!slave) continue;
        slave->GetDigitalOutputPorts(&DigitalOutputPorts, true);
        slave->GetDigitalInputPorts(&DigitalInputPorts, true);
        slave->GetAnalogInputPorts(&AnalogInputPorts, true);
    }
    // Ports that take part in a route are never offered.
    for (TVarixPortList* list : {&DigitalOutputPorts, &DigitalInputPorts, &AnalogInputPorts}) {
        for (std::uint32_t i = list->GetCount(); i-- > 0;)
            if (!list->GetData(i)->IsNotRouted()) list->Delete(i);
    }
    InputPorts.AddList(DigitalInputPorts);
    InputPorts.AddList(AnalogInputPorts);
    // Slave windows came or went while the editor is open: it offers what is there now.
    if (ActionEditor_ && ActionEditor_->isVisible()) ActionEditor_->RefillLists();
}

void TActionListViewForm::SetAutomated(TActionItem* item, bool automated)
{
    if (item->EventPort) item->EventPort->SetAutomated(automated);
    if (item->ActionPort) item->ActionPort->SetAutomated(automated);
}

void TActionListViewForm::SetAllAutomatedFlags()
{
    for (std::uint32_t i = 0; i < ActionList.ActionItems.GetCount(); ++i) SetAutomated(ActionList.ActionItems.GetData(i), true);
}

void TActionListViewForm::DropItem(TActionItem* item)
{
    // The item lets go of its slave windows and ports at once: during a
    // tick its deletion waits for the tick's end, and by then they may be
    // gone.
    SetAutomated(item, false);
    item->EventPort = item->ActionPort = nullptr;
    item->EventSlave = item->ActionSlave = nullptr;
    ActionList.DeleteItem(item);
}

bool TActionListViewForm::IsListed(const TMDIChild* slave) const
{
    return slave && SlaveList && SlaveList->FindDataIndex(slave) >= 0;
}

void TActionListViewForm::DeleteSlaveActions(const std::string& slaveId)
{
    std::vector<TActionItem*> doomed;
    for (std::uint32_t i = 0; i < ActionList.ActionItems.GetCount(); ++i) {
        TActionItem* item = ActionList.ActionItems.GetData(i);
        if (item->EventSlaveID == slaveId || item->ActionSlaveID == slaveId) doomed.push_back(item);
    }
    for (TActionItem* item : doomed) DropItem(item);
    SetAllAutomatedFlags();
    ActionListGrid_->viewport()->update();
}

void TActionListViewForm::LinkActionItem(TActionItem* item)
{
    if (!item) return;
    // A name that is not open (any more) keeps its ID, so the item still
    // names it in the workspace; it only stays unbound.
    auto findSlave = [this](const std::string& id) {
        return SlaveList && !id.empty() ? SlaveList->Find(id) : nullptr;
    };
    if (TVarixPort* port = item->EventPortID.empty() ? nullptr : InputPorts.Find(item->EventPortID))
        item->SetEventPort(port);
    else
        item->EventPort = nullptr;
    item->SetEventSlave(findSlave(item->EventSlaveID));
    if (TVarixPort* port = item->ActionPortID.empty() ? nullptr : DigitalOutputPorts.Find(item->ActionPortID))
        item->SetActionPort(port);
    else
        item->ActionPort = nullptr;
    item->SetActionSlave(findSlave(item->ActionSlaveID));

    // A condition that already holds does not fire at the next tick.
    const std::uint8_t type = item->EventTriggerType;
    if ((type == 2 || type == 3) && item->EventSlave)
        item->StoredSlaveAlarmState = static_cast<std::int8_t>(item->EventSlave->Poller.SlaveAlarm);
    if ((type == 4 || type == 5) && item->EventPort) item->PreviousPortValue = item->EventPort->GetValue();
    if (type >= 6 && type <= 13 && item->EventPort) item->StoredPortAlarmState = item->EventPort->AlarmState;
}

void TActionListViewForm::BroadcastItemSlaves(const TActionItem* item)
{
    TMDIChild* eventSlave = IsListed(item->EventSlave) ? item->EventSlave : nullptr;
    TMDIChild* actionSlave = IsListed(item->ActionSlave) ? item->ActionSlave : nullptr;
    if (eventSlave && !eventSlave->Poller.Remote) eventSlave->BroadcastSlaveUpdate(false);
    if (eventSlave && actionSlave && eventSlave->SlaveId != actionSlave->SlaveId && !actionSlave->Poller.Remote)
        actionSlave->BroadcastSlaveUpdate(false);
}

TActionItem* TActionListViewForm::FirstSelected() const
{
    for (std::uint32_t i = 0; i < ActionList.ActionItems.GetCount(); ++i)
        if (ActionList.ActionItems.GetData(i)->Selected) return ActionList.ActionItems.GetData(i);
    return nullptr;
}

// ---------------------------------------------------------------- workspace

void TActionListViewForm::WriteXML(TXMLNode* node)
{
    if (!node) return;
    node->AddAttribute("HEIGHT", std::to_string(height()));
    node->AddAttribute("WIDTH", std::to_string(width()));
    node->AddAttribute("VISIBLE", isVisible() ? "1" : "0");
    TXMLNode* list = node->AddNode("ACTION_LIST");
    for (std::uint32_t i = 0; i < ActionList.ActionItems.GetCount(); ++i)
        ActionList.ActionItems.GetData(i)->WriteXML(list->AddNode("ACTION"));
}

void TActionListViewForm::ReadXML(TXMLNode* node)
{
    Stop();
    // After a read the list always runs, whatever the node held.
    const auto restart = qScopeGuard([this] {
        SetAllAutomatedFlags();
        Start();
    });
    std::vector<TActionItem*> old;
    for (std::uint32_t i = 0; i < ActionList.ActionItems.GetCount(); ++i) old.push_back(ActionList.ActionItems.GetData(i));
    for (TActionItem* item : old) DropItem(item);
    if (!node) return;

    std::int32_t height = 0, width = 0, visible = 0;
    const bool hasHeight = ReadXmlAttribute(node, "HEIGHT", height);
    const bool hasWidth = ReadXmlAttribute(node, "WIDTH", width);
    if (hasHeight || hasWidth) resize(hasWidth ? width : this->width(), hasHeight ? height : this->height());
    if (ReadXmlAttribute(node, "VISIBLE", visible)) setVisible(visible != 0);

    TXMLNode* list = node->GetNode("ACTION_LIST", false);
    for (std::uint32_t i = 0; list && i < list->u32GetNodeCount(); ++i) {
        TXMLNode* child = list->GetNodeAt(i);
        if (!child) continue;
        auto item = std::make_unique<TActionItem>();
        item->ReadXML(child);
        auto findSlave = [this](const std::string& id) {
            return SlaveList && !id.empty() ? SlaveList->Find(id) : nullptr;
        };
        item->SetEventSlave(findSlave(item->EventSlaveID));
        item->SetActionSlave(findSlave(item->ActionSlaveID));
        // A port of a slave that is not open keeps its ID (unbound).
        if (item->EventSlave && !item->EventPortID.empty())
            if (TVarixPort* port = item->EventSlave->GetPort(item->EventPortID)) item->SetEventPort(port);
        if (item->ActionSlave && !item->ActionPortID.empty())
            if (TVarixPort* port = item->ActionSlave->GetPort(item->ActionPortID)) item->SetActionPort(port);
        TActionItem* raw = item.release();
        ActionList.ActionItems.Add(raw, raw->ID);
    }
}

// ---------------------------------------------------------------- handlers

void TActionListViewForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
    // Shown, the window's clock and buttons tick also without items.
    ActionList.KeepTicking = true;
    ActionList.FollowWork();
    RefreshButtons();
}

void TActionListViewForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    ActionList.KeepTicking = false;
    ActionList.FollowWork();
}

void TActionListViewForm::FormShow()
{
    HandPortListsToEditor();
    UpdateGridLayout();
}

void TActionListViewForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TActionListViewForm::FormResize()
{
    UpdateGridLayout();
}

void TActionListViewForm::UpdateTimerTimer()
{
    HeartBeatLed_->vSetLedState(!HeartBeatLed_->bGetLedState());
    HeartBeatLed_->vSetLedText(ActionList.CurrentTime.strGetTimeString());
    RefreshButtons();
    ActionList.UpdateTimerTimer();
    ActionListGrid_->viewport()->update();
}

void TActionListViewForm::RefreshButtons()
{
    bool anyLocal = false;
    for (std::uint32_t i = 0; SlaveList && i < SlaveList->GetCount(); ++i)
        if (const TMDIChild* slave = SlaveList->GetData(i); slave && !slave->Poller.Remote) anyLocal = true;
    CreateButton_->setEnabled(anyLocal);
    EditButton_->setEnabled(FirstSelected() != nullptr);
    DeleteButton_->setEnabled(EditButton_->isEnabled());
}

void TActionListViewForm::CreateButtonClick()
{
    if (!ActionEditor_) return;
    auto item = std::make_unique<TActionItem>();
    UpdatePortLists();
    ActionEditor_->FillSelectors();
    if (!ActionEditor_->EditActionItem(item.get())) return;
    LinkActionItem(item.get());
    SetAutomated(item.get(), true);
    TActionItem* raw = item.release();
    raw->ID = ActionList.ActionItems.Add(raw, std::string());
    BroadcastItemSlaves(raw);
}

void TActionListViewForm::EditButtonClick()
{
    TActionItem* item = FirstSelected();
    if (!item || !ActionEditor_) return;
    ActionEditor_->FillSelectors();
    SetAutomated(item, false);
    // The editor works on a copy: the item is not evaluated meanwhile, and
    // should it be deleted while the dialog is open (its slave window
    // closed, a workspace read), the outcome is dropped.
    TActionItem copy = *item;
    ActionList.EditedItem = item;
    const bool confirmed = ActionEditor_->EditActionItem(&copy);
    if (ActionList.EditedItem != item) {
        ActionListGrid_->viewport()->update();
        return;
    }
    ActionList.EditedItem = nullptr;
    if (confirmed) static_cast<TActionItemData&>(*item) = static_cast<const TActionItemData&>(copy);
    LinkActionItem(item);
    SetAutomated(item, true);
    SetAllAutomatedFlags();
    BroadcastItemSlaves(item);
    ActionListGrid_->viewport()->update();
}

void TActionListViewForm::DeleteButtonClick()
{
    std::vector<TActionItem*> selected;
    for (std::uint32_t i = 0; i < ActionList.ActionItems.GetCount(); ++i)
        if (ActionList.ActionItems.GetData(i)->Selected) selected.push_back(ActionList.ActionItems.GetData(i));
    // The ports of the items that stay get their flags again, so a port
    // shared with a remaining item keeps its flag.
    for (TActionItem* item : selected) DropItem(item);
    SetAllAutomatedFlags();
    ActionListGrid_->viewport()->update();
}

void TActionListViewForm::ActionListGridMouseDown(int row, Qt::MouseButton button)
{
    TActionItemList& items = ActionList.ActionItems;
    TActionItem* hit = row > 0 ? items.GetData(static_cast<std::uint32_t>(row - 1)) : nullptr;
    if (!hit || button == Qt::LeftButton) {
        for (std::uint32_t i = 0; i < items.GetCount(); ++i) {
            items.GetData(i)->Selected = false;
            items.GetData(i)->Associated = false;
        }
    }
    if (hit && button == Qt::LeftButton) {
        for (std::uint32_t i = 0; i < items.GetCount(); ++i) items.GetData(i)->UpdateAssociation(*hit);
        hit->Selected = true;
    }
    ActionListGrid_->viewport()->update();
}

// ---------------------------------------------------------------- grid contents

std::vector<int> TActionListViewForm::ColumnWidthsFor(int gridWidth, std::uint32_t itemCount)
{
    if (itemCount == 0) return {gridWidth - 16};
    int fixed = 0;
    for (int w : FixedColumnWidths) fixed += w;
    const int side = (gridWidth - fixed) / 2 - 5;
    return {side, FixedColumnWidths[0], FixedColumnWidths[1], FixedColumnWidths[2], FixedColumnWidths[3], side};
}

void TActionListViewForm::UpdateGridLayout()
{
    const std::uint32_t count = ActionList.ActionItems.GetCount();
    ActionListGrid_->SetLayout(static_cast<int>(count) + 1, count > 0 ? 1 : 0,
                               ColumnWidthsFor(ActionListGrid_->GridWidth(), count));
}

std::string TActionListViewForm::CellText(const TActionItem& item, int column)
{
    switch (column) {
    case 0: return item.EventPort ? item.EventPort->GetFullName() : "None";
    case 1: return item.strGetEventTriggerTypeText();
    case 2: return item.strGetActionTimeTypeText();
    case 3: return item.strGetActionTimeText();
    case 4: return item.strGetActionTypeText();
    case 5: return item.ActionPort ? item.ActionPort->GetFullName() : "None";
    default: return {};
    }
}

platform::WindowColor TActionListViewForm::RowColor(const TActionItem& item)
{
    if (item.HighlightCounter > 0) return FiredColor;
    if (item.Selected) return SelectedColor;
    if (item.Associated) return AssociatedColor;
    return IdleColor;
}

std::string TActionListViewForm::FitText(const std::string& text, int cellWidth,
                                         const std::function<int(const std::string&)>& textWidth)
{
    return FitCellText(text, cellWidth, textWidth);
}

void TActionListViewForm::ActionListGridDrawCell(QPainter& painter, int column, int row, const QRect& rect)
{
    static constexpr std::array<platform::WindowColor, 4> legend{IdleColor, SelectedColor, AssociatedColor,
                                                                 FiredColor};
    for (std::size_t i = 0; i < LegendLeds_.size(); ++i)
        if (LegendLeds_[i]->OFFColor() != legend[i]) LegendLeds_[i]->vSetOFFColor(legend[i]);
    painter.setPen(Qt::black);

    const std::uint32_t count = ActionList.ActionItems.GetCount();
    if (ActionListGrid_->RowCount() != static_cast<int>(count) + 1) {
        // The list changed under the grid: lay it out again and draw then.
        QMetaObject::invokeMethod(this, [this] { UpdateGridLayout(); }, Qt::QueuedConnection);
        return;
    }
    QFont font = painter.font();
    if (ActionListGrid_->RowCount() == 1) {
        painter.fillRect(rect, Qt::white);
        font.setBold(false);
        painter.setFont(font);
        painter.drawText(QRect(rect.left() + 3, rect.top() + 3, rect.width(), rect.height()),
                         Qt::AlignLeft | Qt::AlignTop, "No actions created...");
        return;
    }
    std::string text;
    if (row == 0) {
        painter.fillRect(rect, platform::ToQColor(platform::clBtnFace));
        font.setBold(true);
        text = ColumnTitles[static_cast<std::size_t>(column)];
    } else {
        const TActionItem* item = ActionList.ActionItems.GetData(static_cast<std::uint32_t>(row - 1));
        if (!item) return;
        const QColor colour = platform::ToQColor(RowColor(*item));
        painter.setBrush(colour);
        painter.fillRect(rect, colour);
        font.setBold(false);
        text = CellText(*item, column);
    }
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    if (row > 0) {
        text = FitText(text, rect.width(), [&metrics](const std::string& t) {
            return metrics.horizontalAdvance(FromBytes(t));
        });
    }
    const int top = TextTop(rect, metrics);
    painter.drawText(rect.left() + 3, top + metrics.ascent(), FromBytes(text));
}
