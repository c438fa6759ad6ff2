#include "tools/Form_ChannelSelector.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/Slave.h"
#include "comm/ComPortConnection.h"
#include "components/ValueBar.h"
#include "core/RadioTables.h"
#include "platform/FontStyles.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"
#include "tools/DataTracker.h"

namespace {

constexpr int kFormWidth = 553;
// The "Channel" column's width at least.
constexpr int kChannelColumnWidth = 150;

// The rating images: a grey ring for a channel without a rating, then red
// (busy), amber and green (quiet).
QPixmap RatingImage(int rating)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    static const QColor colours[4] = {QColor(160, 160, 160), QColor(200, 30, 30), QColor(230, 160, 0),
                                      QColor(20, 160, 40)};
    painter.setPen(QPen(colours[rating].darker(140), 1));
    painter.setBrush(rating == 0 ? QBrush(Qt::NoBrush) : QBrush(colours[rating]));
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return pixmap;
}

}  // namespace

TChannelSelector::TChannelSelector(QWidget* parent) : QDialog(parent), Model(*this, Port)
{
    setObjectName("ChannelSelector");
    setWindowTitle("Channel Selector");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumWidth(kFormWidth);
    setMaximumWidth(kFormWidth);
    resize(kFormWidth, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto makeBar = [&](const char* name) {
        auto* bar = new QToolBar(this);
        bar->setObjectName(name);
        layout->addWidget(bar);
        return bar;
    };
    FactoryToolBar_ = makeBar("FactoryToolBar");
    SubBandSelect_ = new QComboBox(FactoryToolBar_);
    SubBandSelect_->setObjectName("SubBandSelect");
    SubBandSelect_->setPlaceholderText("Select Sub Band");
    SubBandSelect_->setMinimumWidth(300);
    FactoryToolBar_->addWidget(SubBandSelect_);
    QObject::connect(SubBandSelect_, &QComboBox::activated, this, [this] { SubBandSelectChange(); });
    AddButton(FactoryToolBar_, "ChangeMasterChannelButton", "Change Master Channel",
              &TChannelSelector::ChangeMasterChannelButtonClick);
    ToolBar2_ = makeBar("ToolBar2");
    AddButton(ToolBar2_, "CheckChannelButton", "Check Current Channel", &TChannelSelector::CheckChannelButtonClick);
    AddButton(ToolBar2_, "ChangeToChannelButton", "Change To Selected Channel",
              &TChannelSelector::ChangeToChannelButtonClick);
    AddButton(ToolBar2_, "FastScanAllButton", "Fast Scan All Channels", &TChannelSelector::FastScanAllButtonClick);
    ProToolBar_ = makeBar("ProToolBar");
    AddButton(ProToolBar_, "DeepScanAllButton", "Deep Scan All Channels", &TChannelSelector::DeepScanAllButtonClick);
    AddButton(ProToolBar_, "PingAllSlavesButton", "Ping Slaves", &TChannelSelector::PingAllSlavesButtonClick);
    AddButton(ProToolBar_, "FindSlavesButton", "Find Slaves", &TChannelSelector::FindSlavesButtonClick);
    ProgressToolBar_ = makeBar("ProgressToolBar");
    ProgressValueBar_ = new TValueBar(ProgressToolBar_);
    ProgressValueBar_->setObjectName("ProgressValueBar");
    ProgressValueBar_->vSetMax(100);
    ProgressValueBar_->vSetHighPoint(100);
    ProgressValueBar_->vSetValue(0);
    ProgressValueBar_->vSetTextFontStyle(platform::fsBold);
    ProgressValueBar_->vSetTextEnabled(true);
    ProgressValueBar_->setFixedHeight(20);
    ProgressToolBar_->addWidget(ProgressValueBar_);

    ChannelListView_ = new QTreeWidget(this);
    ChannelListView_->setObjectName("ChannelListView");
    ChannelListView_->setRootIsDecorated(false);
    ChannelListView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    ChannelListView_->setSelectionMode(QAbstractItemView::SingleSelection);
    ChannelListView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ChannelListView_->setFont(platform::ControlTextFont(8, 0));
    ChannelListView_->setColumnCount(5);
    ChannelListView_->setHeaderLabels({"", "Channel", "Last Scan Time", "RSSI", ""});
    ChannelListView_->setColumnWidth(0, 20);
    ChannelListView_->setColumnWidth(1, kChannelColumnWidth);
    ChannelListView_->setColumnWidth(2, 120);
    ChannelListView_->setColumnWidth(3, 80);
    ChannelListView_->header()->setStretchLastSection(true);
    ChannelListView_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(ChannelListView_, 1);

    ChannelListMenu_ = new QMenu(this);
    ChannelListMenu_->setObjectName("ChannelListMenu");
    const char* items[3] = {"Change To Channel", "Fast Scan Channel", "Deep Scan Channel"};
    for (int i = 0; i < 3; ++i) {
        QAction* action = ChannelListMenu_->addAction(items[i]);
        action->setObjectName(QString("ChListMenuItem0%1").arg(i + 1));
        QObject::connect(action, &QAction::triggered, this, [this, action] {
            // The item's number is in its name ("ChListMenuItem01" gives 1).
            ChannelMenuItemClicked(action->objectName().mid(14, 2).toInt());
        });
    }
    QObject::connect(ChannelListView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ChannelListMenuPopup();
        ChannelListMenu_->popup(ChannelListView_->viewport()->mapToGlobal(at));
    });

    CSStatusBar_ = new QStatusBar(this);
    CSStatusBar_->setObjectName("CSStatusBar");
    CSStatusBar_->setSizeGripEnabled(false);
    StatusPanel_ = new QLabel(CSStatusBar_);
    CSStatusBar_->addWidget(StatusPanel_, 1);
    // Ping, find and move reach only the slaves behind Port 1's modem.
    SlaveScopePanel_ = new QLabel(CSStatusBar_);
    SlaveScopePanel_->setObjectName("SlaveScopePanel");
    CSStatusBar_->addPermanentWidget(SlaveScopePanel_);
    layout->addWidget(CSStatusBar_);

    for (int i = 0; i < 4; ++i) ResultImageList_[static_cast<std::size_t>(i)] = RatingImage(i);
    Model.Sleep = PaintingSleeper(this);
    Model.UpdateCurrentChannelStatus();
}

TChannelSelector::~TChannelSelector() = default;

QPushButton* TChannelSelector::AddButton(QToolBar* bar, const char* name, const char* text,
                                         void (TChannelSelector::*handler)())
{
    auto* button = new QPushButton(text, bar);
    button->setObjectName(name);
    button->setFlat(true);
    bar->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    Buttons_.push_back(button);
    return button;
}

QPushButton* TChannelSelector::Button(const std::string& name) const
{
    for (QPushButton* button : Buttons_)
        if (button->objectName().toStdString() == name) return button;
    return nullptr;
}

void TChannelSelector::SetConnection(TComPortConnection* connection) { Port.SetConnection(connection); }

void TChannelSelector::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (Shown_) return;
    Shown_ = true;
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->geometry().center() - QPoint(width() / 2, height() / 2));
    SubBandSelect_->clear();
    for (std::size_t n = 0; n < RadioBandCount; ++n)
        SubBandSelect_->addItem(platform::FromBytes("Sub Band " + std::to_string(n + 1) + "  (" +
                                                    GetRadioBandText(RadioBandTable[n]) + ")"));
    ProgressValueBar_->setFixedWidth(ProgressToolBar_->width() > 10 ? ProgressToolBar_->width() - 10 : kFormWidth - 10);
    CheckQueued_ = false;
    Model.Show();
    SubBandSelect_->setCurrentIndex(static_cast<int>(Model.ShownSubBand) - 1);
}

void TChannelSelector::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!Shown_) return;
    Shown_ = false;
    Model.Close();
}

void TChannelSelector::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // The start-up check shows dialogs: it runs after the paint, once.
    if (Model.StartupCheckPending && !CheckQueued_) {
        CheckQueued_ = true;
        QTimer::singleShot(0, this, [this] { Model.Paint(); });
    }
}

void TChannelSelector::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    ProgressValueBar_->setFixedWidth(std::max(10, ProgressToolBar_->width() - 10));
}

void TChannelSelector::SubBandSelectChange() { Model.SelectSubBand(static_cast<std::uint32_t>(SubBandSelect_->currentIndex() + 1)); }

void TChannelSelector::ChannelListMenuPopup()
{
    const bool enable = SelectedItem() && Model.CurrentChannel != 0;
    for (QAction* action : ChannelListMenu_->actions()) action->setEnabled(enable);
}

void TChannelSelector::ChannelMenuItemClicked(int item) { Model.ChannelMenuItemClicked(item, SelectedItem()); }

TScanItem* TChannelSelector::SelectedItem() const
{
    const QList<QTreeWidgetItem*> selected = ChannelListView_->selectedItems();
    if (selected.isEmpty()) return nullptr;
    const int row = ChannelListView_->indexOfTopLevelItem(selected.front());
    return row >= 0 ? Model.ShownScanItemList->GetData(static_cast<std::uint32_t>(row)) : nullptr;
}

void TChannelSelector::UpdateChannelListView()
{
    const int selectedRow = [this] {
        const QList<QTreeWidgetItem*> selected = ChannelListView_->selectedItems();
        return selected.isEmpty() ? -1 : ChannelListView_->indexOfTopLevelItem(selected.front());
    }();
    ChannelListView_->clear();
    // The selector follows the model, which may turn to another sub band.
    if (SubBandSelect_->count() >= static_cast<int>(Model.ShownSubBand))
        SubBandSelect_->setCurrentIndex(static_cast<int>(Model.ShownSubBand) - 1);
    for (std::uint32_t i = 0; i < Model.ShownScanItemList->GetCount(); ++i) {
        const TScanItem* record = Model.ShownScanItemList->GetData(i);
        auto* row = new QTreeWidgetItem(ChannelListView_);
        row->setIcon(0, QIcon(ResultImageList_[std::min<std::size_t>(record->ResultImage, 3)]));
        row->setText(1, platform::FromBytes(record->Name));
        row->setText(2, platform::FromBytes(record->LastScanTime));
        row->setText(3, platform::FromBytes(TChannelSelectorModel::RssiText(record->Rssi)));
    }
    if (selectedRow >= 0 && selectedRow < ChannelListView_->topLevelItemCount())
        ChannelListView_->topLevelItem(selectedRow)->setSelected(true);
    // The "Channel" column widens to show every channel name whole.
    const QAbstractItemView* view = ChannelListView_;
    ChannelListView_->setColumnWidth(1, std::max(kChannelColumnWidth, view->sizeHintForColumn(1)));
    // So does "Last Scan Time", date and time of day.
    ChannelListView_->setColumnWidth(2, std::max(120, view->sizeHintForColumn(2)));
}

std::string TChannelSelector::StatusText() const { return platform::ToBytes(StatusPanel_->text()); }

std::string TChannelSelector::SlaveScopeText() const { return platform::ToBytes(SlaveScopePanel_->text()); }

QImage TChannelSelector::Picture() { return platform::WidgetPicture(*this); }

void TChannelSelector::AddTrackerLine(const std::string& text, std::uint8_t kind)
{
    if (DataTracker) DataTracker->AddLogLine(text, kind);
}

void TChannelSelector::ProgressChanged()
{
    ProgressValueBar_->vSetMax(Model.Progress.Max);
    ProgressValueBar_->vSetHighPoint(Model.Progress.HighPoint);
    ProgressValueBar_->vSetValue(Model.Progress.Value);
    ProgressValueBar_->vSetText(Model.Progress.Text);
}

void TChannelSelector::StatusChanged()
{
    StatusPanel_->setText(platform::FromBytes(Model.StatusText));
    SlaveScopePanel_->setText(platform::FromBytes(Model.SlaveScopeText()));
    const bool enabled = Model.ScanControlsEnabled;
    ChannelListView_->setEnabled(enabled);
    for (const char* name : {"ChangeToChannelButton", "FastScanAllButton", "DeepScanAllButton",
                             "ChangeMasterChannelButton", "PingAllSlavesButton", "FindSlavesButton"})
        if (QPushButton* button = Button(name)) button->setEnabled(enabled);
}

std::vector<TChannelSlave> TChannelSelector::Slaves()
{
    std::vector<TChannelSlave> slaves;
    if (!SlaveList) return slaves;
    for (std::uint32_t i = 0; i < SlaveList->GetCount(); ++i) {
        TMDIChild* child = SlaveList->GetData(i);
        if (!child) continue;
        slaves.push_back(TChannelSlave{child, child->Caption(), child->Poller.SlaveAddress, child->Poller.Extensions,
                                       child->Poller.PortName, child->Poller.Remote});
    }
    return slaves;
}

void TChannelSelector::ShowDelay(unsigned milliseconds)
{
    if (ShowDelayWindow) ShowDelayWindow(milliseconds);
}

void TChannelSelector::CloseWindow() { close(); }
