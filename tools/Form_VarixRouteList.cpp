#include "tools/Form_VarixRouteList.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/Slave.h"
#include "app/VarixRoute.h"
#include "components/WindowPlacement.h"
#include "components/CommPort.h"
#include "components/XmlRead.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/OperatorDialogs.h"
#include "platform/WindowPlacement.h"

namespace {

const std::string kHyphens(41, '-');

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

QFrame* MakeSplitter(QWidget* parent, const char* name)
{
    auto* splitter = new QFrame(parent);
    splitter->setObjectName(name);
    splitter->setFrameStyle(QFrame::HLine | QFrame::Raised);
    splitter->setFixedHeight(6);
    return splitter;
}

}  // namespace

TRouteListEditor::TRouteListEditor(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      RouteListGrid_(new QTableWidget(this)),
      Panel1_(new QFrame(this)),
      AddNewRouteButton_(MakeButton(Panel1_, "AddNewRouteButton", "New")),
      EditRouteButton_(MakeButton(Panel1_, "EditRouteButton", "Edit")),
      DeleteRouteButton_(MakeButton(Panel1_, "DeleteRouteButton", "Delete")),
      ClearButton_(MakeButton(Panel1_, "ClearButton", "Clear All")),
      SaveTextButton_(MakeButton(Panel1_, "SaveTextButton", "Save as Text")),
      CloseButton_(MakeButton(Panel1_, "CloseButton", "Close")),
      Splitter1_(MakeSplitter(Panel1_, "Splitter1")),
      Splitter5_(MakeSplitter(Panel1_, "Splitter5")),
      OkButton_(MakeButton(Panel1_, "OkButton", "Ok")),
      CancelButton_(MakeButton(Panel1_, "CancelButton", "Cancel")),
      SourcePortList_(new QComboBox(RouteListGrid_->viewport())),
      TargetPortList_(new QComboBox(RouteListGrid_->viewport())),
      StatusBar1_(new QLabel(this))
{
    setObjectName("RouteListEditor");
    setWindowTitle("Route List Editor");

    RouteListGrid_->setObjectName("RouteListGrid");
    RouteListGrid_->setColumnCount(3);
    RouteListGrid_->horizontalHeader()->hide();
    RouteListGrid_->verticalHeader()->hide();
    RouteListGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    RouteListGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    RouteListGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RouteListGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QObject::connect(RouteListGrid_, &QTableWidget::cellClicked, this, [this](int, int) { RouteListGridMouseUp(); });

    SourcePortList_->setObjectName("SourcePortList");
    TargetPortList_->setObjectName("TargetPortList");
    SourcePortList_->hide();
    TargetPortList_->hide();
    OkButton_->hide();
    CancelButton_->hide();
    StatusBar1_->setObjectName("StatusBar1");
    StatusBar1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    Panel1_->setObjectName("Panel1");
    auto* column = new QVBoxLayout(Panel1_);
    column->setContentsMargins(4, 4, 4, 4);
    for (QWidget* w : std::initializer_list<QWidget*>{AddNewRouteButton_, EditRouteButton_, DeleteRouteButton_,
                                                      Splitter1_, ClearButton_, SaveTextButton_, Splitter5_,
                                                      OkButton_, CancelButton_, CloseButton_})
        column->addWidget(w);
    column->addStretch(1);

    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(RouteListGrid_, 1);
    body->addWidget(Panel1_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(body, 1);
    outer->addWidget(StatusBar1_);

    QObject::connect(AddNewRouteButton_, &QPushButton::clicked, this, [this] { AddNewRouteButtonClick(); });
    QObject::connect(EditRouteButton_, &QPushButton::clicked, this, [this] { EditRouteButtonClick(); });
    QObject::connect(DeleteRouteButton_, &QPushButton::clicked, this, [this] { DeleteRouteButtonClick(); });
    QObject::connect(ClearButton_, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
    QObject::connect(SaveTextButton_, &QPushButton::clicked, this, [this] { SaveTextButtonClick(); });
    QObject::connect(CloseButton_, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    QObject::connect(OkButton_, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    QObject::connect(CancelButton_, &QPushButton::clicked, this, [this] { CancelButtonClick(); });

    SourcePorts.SetDeleteData(false);
    TargetPorts.SetDeleteData(false);

    OpenPortDialog = [](TCommPort* port) { return port && port->OpenDialog(); };
    SaveTextDialog = [this] {
        QFileDialog dialog(this, "Save Route List");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("TXT");
        platform::PlaceDialog(dialog);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? platform::ToFileName(dialog.selectedFiles().front())
                   : std::string();
    };

    resize(560, 300);
    setMinimumSize(size());
    UpdateGrid();
}

TRouteListEditor::~TRouteListEditor()
{
    // The lists only refer to ports of the slave windows.
    SourcePorts.Clear();
    TargetPorts.Clear();
}

// ---------------------------------------------------------------- route events

void TRouteListEditor::RouteAdded(TVarixRouteObject* route)
{
    Copier.RouteAdded(route);
    UpdateGrid();
}

void TRouteListEditor::RouteChanged(TVarixRouteObject* stored, TVarixRouteObject* changed)
{
    Copier.RouteChanged(stored, changed);
}

void TRouteListEditor::RouteDeleted(TVarixRouteObject* route)
{
    if (route == EditedRoute_) EditedRoute_ = nullptr;
    Copier.RouteDeleted(route);
}

void TRouteListEditor::PortsChanged(TVarixPortList* ports) { Copier.PortsChanged(ports); }

// ---------------------------------------------------------------- lists and grid

void TRouteListEditor::UpdateLists()
{
    UpdatePortSelectors();
    UpdateGrid();
}

void TRouteListEditor::UpdatePortSelectors()
{
    SourcePortList_->clear();
    TargetPortList_->clear();
    SourcePorts.Clear();
    TargetPorts.Clear();
    if (!SlaveList || SlaveList->GetCount() == 0) {
        SourcePortList_->setPlaceholderText("No ports available...");
        TargetPortList_->setPlaceholderText("No ports available...");
        return;
    }
    for (std::uint32_t i = 0; i < SlaveList->GetCount(); ++i) {
        const TMDIChild* child = SlaveList->GetData(i);
        if (!child || child->Poller.Remote) continue;
        child->GetFreeInputPorts(&SourcePorts, true);
        child->GetFreeOutputPorts(&TargetPorts);
    }
    for (std::uint32_t i = 0; i < SourcePorts.GetCount(); ++i)
        SourcePortList_->addItem(platform::FromBytes(SourcePorts.GetData(i)->GetFullName()));
    for (std::uint32_t i = 0; i < TargetPorts.GetCount(); ++i)
        TargetPortList_->addItem(platform::FromBytes(TargetPorts.GetData(i)->GetFullName()));
    SourcePortList_->setCurrentIndex(-1);
    TargetPortList_->setCurrentIndex(-1);
    SourcePortList_->setPlaceholderText("Select source...");
    TargetPortList_->setPlaceholderText("Select target...");
}

void TRouteListEditor::UpdateGrid()
{
    const std::uint32_t count = RouteList && SlaveList && SlaveList->GetCount() > 0 ? RouteList->GetCount() : 0;
    RouteListGrid_->clearContents();
    RouteListGrid_->setRowCount(static_cast<int>(count == 0 ? 2 : count + 1));
    auto set = [this](int row, int column, const std::string& text) {
        RouteListGrid_->setItem(row, column, new QTableWidgetItem(platform::FromBytes(text)));
    };
    set(0, 0, "Source Port");
    set(0, 1, "");
    set(0, 2, "Target Port");
    for (int c = 0; c < 3; ++c) RouteListGrid_->item(0, c)->setFlags(Qt::ItemIsEnabled);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TVarixRouteObject* route = RouteList->GetRoute(i);
        const int row = static_cast<int>(i) + 1;
        set(row, 0, route && route->Source ? route->Source->GetFullName() : std::string());
        set(row, 1, "=>");
        set(row, 2, route && route->Target ? route->Target->GetFullName() : std::string());
    }
}

std::string TRouteListEditor::GridCell(int row, int column) const
{
    const QTableWidgetItem* item = RouteListGrid_->item(row, column);
    return item ? platform::ToBytes(item->text()) : std::string();
}

std::string TRouteListEditor::SelectorText(const QComboBox* selector)
{
    if (!selector) return std::string();
    return platform::ToBytes(selector->currentIndex() < 0 ? selector->placeholderText() : selector->currentText());
}

QPushButton* TRouteListEditor::Button(const std::string& objectName) const
{
    return findChild<QPushButton*>(platform::FromBytes(objectName));
}

bool TRouteListEditor::Choosing() const { return !OkButton_->isHidden(); }

// ---------------------------------------------------------------- choosing

void TRouteListEditor::SetChoosing(bool choosing)
{
    for (QWidget* w : std::initializer_list<QWidget*>{AddNewRouteButton_, EditRouteButton_, DeleteRouteButton_,
                                                      ClearButton_, SaveTextButton_, CloseButton_, Splitter1_,
                                                      Splitter5_})
        w->setVisible(!choosing);
    OkButton_->setVisible(choosing);
    CancelButton_->setVisible(choosing);
    SourcePortList_->setVisible(choosing);
    TargetPortList_->setVisible(choosing);
}

void TRouteListEditor::PlaceSelectors(int row)
{
    ChoosingRow_ = row;
    const QRect first = RouteListGrid_->visualRect(RouteListGrid_->model()->index(row, 0));
    const QRect third = RouteListGrid_->visualRect(RouteListGrid_->model()->index(row, 2));
    SourcePortList_->setGeometry(first.left() + 1, first.top() + 1, first.width() + 1, first.height() + 1);
    TargetPortList_->setGeometry(third.left() + 1, third.top() + 1, third.width() + 1, third.height() + 1);
}

void TRouteListEditor::EndChoosing()
{
    SetChoosing(false);
    EditMode = false;
    EditedRoute_ = nullptr;
}

void TRouteListEditor::AddNewRouteButtonClick()
{
    if (!SlaveList || SlaveList->GetCount() == 0) {
        DovraBase::ShowInformationMessage("No slaves created!");
        return;
    }
    UpdatePortSelectors();
    if (TargetPorts.GetCount() == 0) {
        DovraBase::ShowErrorMessage("Cannot create new routes because all routable target ports are in use!");
        return;
    }
    if (RouteList && RouteList->GetCount() > 0) RouteListGrid_->setRowCount(RouteListGrid_->rowCount() + 1);
    SetChoosing(true);
    const int last = RouteListGrid_->rowCount() - 1;
    RouteListGrid_->selectRow(last);
    PlaceSelectors(last);
}

void TRouteListEditor::EditRouteButtonClick()
{
    if (!RouteList || SelectedRow < 1 || static_cast<std::uint32_t>(SelectedRow) > RouteList->GetCount()) return;
    TVarixRouteObject* route = RouteList->GetRoute(static_cast<std::uint32_t>(SelectedRow - 1));
    if (!route) return;
    EditMode = true;
    EditedRoute_ = route;
    SetChoosing(true);
    PlaceSelectors(SelectedRow);
    UpdatePortSelectors();
    if (route->Source) SourcePortList_->setCurrentIndex(FindItemIndex(SourcePorts, route->Source->ID));
    if (route->Target) {
        // The route's own target is not free (it is routed): offered first.
        TargetPorts.Insert(route->Target, 0, route->Target->ID);
        TargetPortList_->insertItem(0, platform::FromBytes(route->Target->GetFullName()));
        TargetPortList_->setCurrentIndex(0);
    }
}

void TRouteListEditor::OkButtonClick()
{
    const int sourceIndex = SourcePortList_->currentIndex();
    const int targetIndex = TargetPortList_->currentIndex();
    TVarixPort* source = sourceIndex < 0 ? nullptr : SourcePorts.GetData(static_cast<std::uint32_t>(sourceIndex));
    TVarixPort* target = targetIndex < 0 ? nullptr : TargetPorts.GetData(static_cast<std::uint32_t>(targetIndex));
    if (!source) {
        DovraBase::ShowErrorMessage("No source port selected!");
        return;
    }
    if (!target) {
        DovraBase::ShowErrorMessage("No target port selected!");
        return;
    }
    const bool digitalPair = source->Kind == TVarixPort::KindDigital && target->Kind == TVarixPort::KindDigital;
    const bool analogPair = source->Kind == TVarixPort::KindAnalog && target->Kind == TVarixPort::KindAnalog;
    const bool adPair =
        source->Kind == TVarixPort::KindAnalog && source->ADActive && target->Kind == TVarixPort::KindDigital;
    if (!digitalPair && !analogPair && !adPair) {
        DovraBase::ShowErrorMessage("Selected ports cannot be routed!");
        return;
    }
    if (!RouteList) return;
    int selectRow = 0;
    if (EditMode) {
        // The route chosen for editing may have gone meanwhile.
        const std::int32_t index = EditedRoute_ ? RouteList->List()->FindDataIndex(EditedRoute_) : -1;
        if (index >= 0) {
            RouteList->ReplaceRoute(static_cast<std::uint32_t>(index), source, target);
            selectRow = index + 1;
        }
    } else {
        RouteList->AddRoute(source, target);
        selectRow = static_cast<int>(RouteList->GetCount());
    }
    EndChoosing();
    UpdateGrid();
    if (selectRow > 0 && selectRow < RouteListGrid_->rowCount()) {
        RouteListGrid_->selectRow(selectRow);
        SelectedRow = selectRow;
    }
}

void TRouteListEditor::CancelButtonClick()
{
    EndChoosing();
    // The grid loses the empty row of a new route.
    UpdateGrid();
}

void TRouteListEditor::RouteListGridMouseUp()
{
    if (EditMode)
        RouteListGrid_->selectRow(SelectedRow);
    else
        SelectedRow = RouteListGrid_->currentRow();
}

// ---------------------------------------------------------------- delete, clear

void TRouteListEditor::DeleteRouteButtonClick()
{
    if (RouteList && SelectedRow >= 1 && static_cast<std::uint32_t>(SelectedRow) <= RouteList->GetCount())
        RouteList->DeleteRouteAt(static_cast<std::uint32_t>(SelectedRow - 1));
    UpdateGrid();
}

void TRouteListEditor::ClearButtonClick()
{
    if (!RouteList || RouteList->GetCount() == 0) {
        DovraBase::ShowInformationMessage("Cannot clear routelist beacuse it's empty!");
        return;
    }
    if (!DovraBase::ShowYesNoQuestion("Are you sure you want to clear all routing information?", false)) return;
    RouteList->Clear();
    UpdatePortSelectors();
    UpdateGrid();
}

void TRouteListEditor::CloseButtonClick() { close(); }

// ---------------------------------------------------------------- text export

std::string TRouteListEditor::RouteListText() const
{
    std::string text = "Dovra Varix PC Pro - Route List\r\n" + kHyphens + "\r\n";
    for (std::uint32_t i = 0; RouteList && i < RouteList->GetCount(); ++i) {
        const TVarixRouteObject* route = RouteList->GetRoute(i);
        if (!route) continue;
        text += (route->Source ? route->Source->GetFullName() : std::string()) + "\t" +
                (route->Target ? route->Target->GetFullName() : std::string()) + "\r\n";
    }
    return text + kHyphens + "\r\n";
}

bool TRouteListEditor::SaveRouteListText(const std::string& fileName) const
{
    try {
        platform::WriteWholeFile(fileName, RouteListText(), "TRouteListEditor::SaveTextButtonClick");
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void TRouteListEditor::SaveTextButtonClick()
{
    if (!RouteList || RouteList->GetCount() == 0) {
        DovraBase::ShowErrorMessage("No route information to save!");
        return;
    }
    const std::string name = SaveTextDialog ? SaveTextDialog() : std::string();
    if (name.empty()) return;
    if (SaveRouteListText(name))
        DovraBase::ShowInformationMessage("Route List saved successfully!");
    else
        DovraBase::ShowErrorMessage("Route List could not be saved!");
}

// ---------------------------------------------------------------- workspace

void TRouteListEditor::WriteXML(TXMLNode* node)
{
    if (!node) return;
    WriteWindowPlacement(node, *this);
    TXMLNode* list = node->AddNode("ROUTE_LIST");
    for (std::uint32_t i = 0; RouteList && i < RouteList->GetCount(); ++i) {
        const TVarixRouteObject* route = RouteList->GetRoute(i);
        if (!route || !route->Source || !route->Target) continue;
        TXMLNode* child = list->AddNode("ROUTE");
        child->AddAttribute("SOURCE_PORT_ID", route->Source->ID);
        child->AddAttribute("TARGET_PORT_ID", route->Target->ID);
    }
}

void TRouteListEditor::ReadXML(TXMLNode* node, bool loading)
{
    Loading = loading;
    const auto reset = qScopeGuard([this] { Loading = false; });
    if (!node) return;
    if (ReadWindowPlacement(node, *this)) Placed = true;
    std::int32_t visible = 0;
    if (ReadXmlAttribute(node, "VISIBLE", visible)) setVisible(visible != 0);
    // A place and size saved on a larger screen, loaded while the window
    // shows: no show event comes to fit them to this screen.
    if (isVisible()) platform::FitToScreen(*this);
    // Without a ROUTE_LIST the workspace has no routes.
    TXMLNode* list = node->GetNode("ROUTE_LIST", false);
    for (std::uint32_t i = 0; list && i < list->u32GetNodeCount(); ++i) {
        TXMLNode* route = list->GetNodeAt(i);
        if (!route) continue;
        AddRouteByIds(route->strGetAttributeValue("SOURCE_PORT_ID", ""),
                      route->strGetAttributeValue("TARGET_PORT_ID", ""));
    }
}

bool TRouteListEditor::AddRouteByIds(const std::string& sourceId, const std::string& targetId)
{
    if (!RouteList || !SlaveList) return false;
    TMDIChild* sourceSlave = SlaveList->Find(sourceId.substr(0, 8));
    TMDIChild* targetSlave = SlaveList->Find(targetId.substr(0, 8));
    TVarixPort* source = sourceSlave ? sourceSlave->GetPort(sourceId) : nullptr;
    TVarixPort* target = targetSlave ? targetSlave->GetPort(targetId) : nullptr;
    if (!source || !target) return false;
    RouteList->AddRoute(source, target);
    return true;
}

// ---------------------------------------------------------------- layout

void TRouteListEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TRouteListEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TRouteListEditor::FormShow()
{
    // While a route is being chosen the grid keeps its extra row and the
    // selectors their choice.
    if (Choosing()) return;
    UpdateGrid();
    UpdatePortSelectors();
    FormResize();
}

int TRouteListEditor::ArrowColumnWidth() const
{
    QStyleOptionViewItem option;
    option.initFrom(RouteListGrid_);
    option.font = RouteListGrid_->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("=>");
    const QSize needed = RouteListGrid_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(),
                                                                   RouteListGrid_);
    return std::max(20, needed.width() + (RouteListGrid_->showGrid() ? 1 : 0));
}

void TRouteListEditor::FormResize()
{
    // The middle column is as wide as its "=>" needs in the grid's font and
    // style (and at least 20); the two port names share the rest.
    const int gridWidth = RouteListGrid_->viewport()->width();
    const int side = std::max(0, (gridWidth - ArrowColumnWidth()) / 2);
    RouteListGrid_->setColumnWidth(0, side);
    RouteListGrid_->setColumnWidth(2, side);
    RouteListGrid_->setColumnWidth(1, std::max(0, gridWidth - 2 * side));
    if (Choosing()) PlaceSelectors(ChoosingRow_);
}
