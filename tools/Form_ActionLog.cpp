#include "tools/Form_ActionLog.h"

#include <QTimer>
#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/Slave.h"
#include "components/WindowPlacement.h"
#include "components/Led.h"
#include "components/XmlRead.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "platform/Text.h"
#include "platform/OperatorDialogs.h"
#include "platform/WindowPlacement.h"

namespace {

const char* const kAllSlaves = "[All Slaves]";
const char* const kHeaders[5] = {"Time", "Slave", "Port", "Value [mA]", "Value [Converted]"};

}  // namespace

TActionLogForm::TActionLogForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      SlaveListCombo_(new QComboBox()),
      SaveLogButton_(new QPushButton("Save Log")),
      ClearLogButton_(new QPushButton("Clear Log")),
      ClearLogFileButton_(new QPushButton("Clear Log File")),
      StreamToFileCheck_(new QCheckBox("Stream to file")),
      LogListGrid_(new QTableWidget(this)),
      StatusPanel_(new QLabel())
{
    setObjectName("ActionLogForm");
    setWindowTitle("Action Log");
    setMinimumHeight(400);
    resize(640, 420);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* toolBar1 = new QToolBar(this);
    toolBar1->setObjectName("ToolBar1");
    SlaveListCombo_->setObjectName("SlaveListCombo");
    SlaveListCombo_->setMaxVisibleItems(15);
    SlaveListCombo_->setMinimumWidth(150);
    toolBar1->addWidget(SlaveListCombo_);
    LogChangesLed_ = AddLed(toolBar1, "LogChangesLed", 110);
    for (QWidget* w : {static_cast<QWidget*>(SaveLogButton_), static_cast<QWidget*>(ClearLogButton_),
                       static_cast<QWidget*>(ClearLogFileButton_), static_cast<QWidget*>(StreamToFileCheck_)})
        toolBar1->addWidget(w);
    SaveLogButton_->setObjectName("SaveLogButton");
    ClearLogButton_->setObjectName("ClearLogButton");
    ClearLogFileButton_->setObjectName("ClearLogFileButton");
    StreamToFileCheck_->setObjectName("StreamToFileCheck");
    auto* toolBar2 = new QToolBar(this);
    toolBar2->setObjectName("ToolBar2");
    ForceLogButton_ = AddLed(toolBar2, "ForceLogButton", 230);
    LogDigitalButton_ = AddLed(toolBar2, "LogDigitalButton", 120);
    LogAnalogButton_ = AddLed(toolBar2, "LogAnalogButton", 120);
    LogCounterButton_ = AddLed(toolBar2, "LogCounterButton", 120);
    layout->addWidget(toolBar1);
    layout->addWidget(toolBar2);

    LogListGrid_->setObjectName("LogListGrid");
    LogListGrid_->setColumnCount(5);
    for (int c = 0; c < 5; ++c) LogListGrid_->setHorizontalHeaderItem(c, new QTableWidgetItem(kHeaders[c]));
    LogListGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    LogListGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LogListGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LogListGrid_->verticalHeader()->hide();
    LogListGrid_->verticalHeader()->setDefaultSectionSize(18);
    LogListGrid_->setRowCount(1);
    LogListGrid_->viewport()->installEventFilter(this);
    layout->addWidget(LogListGrid_, 1);

    auto* statusBar = new QStatusBar(this);
    statusBar->setObjectName("LogStatusBar");
    statusBar->setSizeGripEnabled(false);
    StatusPanel_->setObjectName("LogStatusPanel0");
    statusBar->addWidget(StatusPanel_, 1);
    layout->addWidget(statusBar);

    QObject::connect(SlaveListCombo_, QOverload<int>::of(&QComboBox::activated), this,
                     [this](int) { SlaveListComboClick(); });
    QObject::connect(SaveLogButton_, &QPushButton::clicked, this, [this] { SaveLogButtonClick(); });
    QObject::connect(ClearLogButton_, &QPushButton::clicked, this, [this] { ClearLogButtonClick(); });
    QObject::connect(ClearLogFileButton_, &QPushButton::clicked, this, [this] { ClearLogFileButtonClick(); });
    QObject::connect(StreamToFileCheck_, &QCheckBox::toggled, this, [this] { StreamToFileCheckClick(); });
    LogChangesLed_->OnLedClick = [this](TLed*) { LogButtonPressed(); };
    ForceLogButton_->OnLedClick = [this](TLed*) { ForceLogButtonLedClick(); };
    LogDigitalButton_->OnLedClick = [this](TLed*) { LogDigitalButtonLedClick(); };
    LogAnalogButton_->OnLedClick = [this](TLed*) { LogAnalogButtonLedClick(); };
    LogCounterButton_->OnLedClick = [this](TLed*) { LogCounterButtonLedClick(); };

    Log_.SaveLogDialog = [this] {
        QFileDialog dialog(this, "Save Log", QString(), "Varix PC Log (*.log)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix("log");
        platform::PlaceDialog(dialog);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? platform::ToFileName(dialog.selectedFiles().front())
                   : std::string();
    };
    Log_.OnChange = [this] {
        SyncControls();
        FollowStream();
    };

    LogSaveTimer.setInterval(5000);
    QObject::connect(&LogSaveTimer, &QTimer::timeout, this, [this] { LogSaveTimerTimer(); });
    QObject::connect(&LogGridUpdate, &QTimer::timeout, this, [this] { LogGridUpdateTimer(); });
    LogGridUpdate.OnShown = [this] { LogGridUpdateTimer(); };

    SlaveListCombo_->addItem(kAllSlaves);
    SlaveListCombo_->setCurrentIndex(0);
    SetLogging(Log_.Logging);
    SetForceLog(Log_.ForceLog);
    SetLogDigital(Log_.LogDigital);
    SetLogAnalog(Log_.LogAnalog);
    SetLogCounter(Log_.LogCounter);
}

TActionLogForm::~TActionLogForm()
{
    LogSaveTimer.stop();
    LogGridUpdate.SetEnabled(false);
    Log_.OnChange = nullptr;
}

TLed* TActionLogForm::AddLed(QWidget* bar, const char* name, int width)
{
    auto* led = new TLed();
    led->setObjectName(name);
    led->setFixedSize(width, 21);
    led->vSetLedShape(lsRectangle);
    led->vSetLedTextEnabled(true);
    led->vSetONColor(platform::clLime);
    led->vSetOFFColor(platform::clSilver);
    static_cast<QToolBar*>(bar)->addWidget(led);
    return led;
}

// ---------------------------------------------------------------- switches

void TActionLogForm::ShowSwitch(TLed* led, bool on, const std::string& text)
{
    led->vSetLedState(on);
    led->vSetLedText(text + (on ? " [ON]" : " [OFF]"));
}

void TActionLogForm::SetLogging(bool on)
{
    Log_.Logging = on;
    ShowSwitch(LogChangesLed_, on, "Loggin");
}

void TActionLogForm::SetForceLog(bool on)
{
    Log_.ForceLog = on;
    ShowSwitch(ForceLogButton_, on, "Force loggin on every update");
}

void TActionLogForm::SetLogDigital(bool on)
{
    Log_.LogDigital = on;
    ShowSwitch(LogDigitalButton_, on, "Log Digital");
}

void TActionLogForm::SetLogAnalog(bool on)
{
    Log_.LogAnalog = on;
    ShowSwitch(LogAnalogButton_, on, "Log Analog");
}

void TActionLogForm::SetLogCounter(bool on)
{
    Log_.LogCounter = on;
    ShowSwitch(LogCounterButton_, on, "Log Counter");
}

void TActionLogForm::LogButtonPressed() { SetLogging(!Log_.Logging); }
void TActionLogForm::ForceLogButtonLedClick() { SetForceLog(!Log_.ForceLog); }
void TActionLogForm::LogDigitalButtonLedClick() { SetLogDigital(!Log_.LogDigital); }
void TActionLogForm::LogAnalogButtonLedClick() { SetLogAnalog(!Log_.LogAnalog); }
void TActionLogForm::LogCounterButtonLedClick() { SetLogCounter(!Log_.LogCounter); }

void TActionLogForm::SyncControls()
{
    if (Syncing_) return;
    Syncing_ = true;
    {
        const QSignalBlocker block(StreamToFileCheck_);
        StreamToFileCheck_->setChecked(Log_.StreamToFile);
    }
    UpdateFileStatus();
    {
        const QSignalBlocker block(StreamToFileCheck_);
        StreamToFileCheck_->setChecked(Log_.StreamToFile);
    }
    Syncing_ = false;
}

// ---------------------------------------------------------------- log and grid

void TActionLogForm::SetSlaveList(TDynamicList<TMDIChild>* list) { Log_.SlaveList = list; }

void TActionLogForm::LogPort(TMDIChild* slave, TVarixPort* port) { Log_.LogPort(slave, port); }

void TActionLogForm::UpdateSlaveList()
{
    // A change of a slave window that left every caption as it was (most
    // are) changes nothing here: the filter and the grid stay.
    if (TDynamicList<TMDIChild>* list = Log_.SlaveList; list && SlaveListCombo_->count() > 0) {
        bool same = static_cast<std::uint32_t>(SlaveListCombo_->count()) == list->GetCount() + 1;
        for (std::uint32_t i = 0; same && i < list->GetCount(); ++i) {
            TMDIChild* child = list->GetData(i);
            same = child && SlaveListCombo_->itemText(static_cast<int>(i) + 1) == platform::FromBytes(child->Caption());
        }
        if (same) return;
    }
    RefillSlaveList();
}

void TActionLogForm::RefillSlaveList()
{
    const QString selected = SlaveListCombo_->currentIndex() > 0 ? SlaveListCombo_->currentText() : QString();
    const QSignalBlocker block(SlaveListCombo_);
    SlaveListCombo_->clear();
    SlaveListCombo_->addItem(kAllSlaves);
    if (TDynamicList<TMDIChild>* list = Log_.SlaveList) {
        for (std::uint32_t i = 0; i < list->GetCount(); ++i)
            if (TMDIChild* child = list->GetData(i)) SlaveListCombo_->addItem(platform::FromBytes(child->Caption()));
    }
    const int index = selected.isEmpty() ? -1 : SlaveListCombo_->findText(selected);
    SlaveListCombo_->setCurrentIndex(index > 0 ? index : 0);
    UpdateGrid();
}

void TActionLogForm::SlaveListComboClick() { UpdateGrid(); }

void TActionLogForm::UpdateGrid()
{
    LogListGrid_->clearContents();
    LogListGrid_->setRowCount(1);
    if (SlaveListCombo_->currentIndex() < 0) return;
    const std::deque<std::string>* source =
        Log_.GridSource(SlaveListCombo_->currentIndex() == 0 ? std::string(kAllSlaves)
                                                              : platform::ToBytes(SlaveListCombo_->currentText()));
    if (!source || source->empty()) return;
    const std::vector<std::vector<std::string>> rows = TActionLog::GridRows(*source);
    LogListGrid_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        for (int c = 0; c < 5 && c < static_cast<int>(rows[r].size()); ++c)
            LogListGrid_->setItem(r, c, new QTableWidgetItem(platform::FromBytes(rows[r][c])));
    FitColumns();
}

void TActionLogForm::FitColumns()
{
    // The columns share the grid's width; the time column is at least as
    // wide as its texts (a date with its time of day).
    const int all = LogListGrid_->viewport()->width();
    const QAbstractItemView* view = LogListGrid_;
    const int time = std::min(all / 2, std::max(all / 5, view->sizeHintForColumn(0)));
    LogListGrid_->setColumnWidth(0, time);
    for (int c = 1; c < 5; ++c) LogListGrid_->setColumnWidth(c, (all - time) / 4);
}

void TActionLogForm::LogGridUpdateTimer()
{
    if (Log_.LogLines.empty() || !Log_.GridPending) return;
    Log_.GridPending = false;
    UpdateGrid();
}

void TActionLogForm::ClearLog()
{
    Log_.ClearLog();
    UpdateGrid();
}

void TActionLogForm::ClearLogButtonClick()
{
    if (DovraBase::ShowYesNoQuestion("Are you sure you want to clear log?", false)) ClearLog();
}

// ---------------------------------------------------------------- files

void TActionLogForm::SaveLogButtonClick() { Log_.SaveLog(); }

void TActionLogForm::ClearLogFileButtonClick()
{
    if (Log_.LogFileName.empty()) return;
    if (DovraBase::ShowYesNoQuestion("Are you sure you want to clear log file?", false)) Log_.ClearLogFile();
}

void TActionLogForm::StreamToFileCheckClick()
{
    if (!Syncing_) Log_.SetStreamToFile(StreamToFileCheck_->isChecked());
}

void TActionLogForm::LogSaveTimerTimer()
{
    Log_.FlushStream();
    const QSignalBlocker block(StreamToFileCheck_);
    StreamToFileCheck_->setChecked(Log_.StreamToFile);
    // Nothing more waits for the file: no tick until a line does.
    if (!Log_.StreamPending) LogSaveTimer.stop();
}

void TActionLogForm::FollowStream()
{
    if (Log_.StreamPending && !TimersStopped_ && !LogSaveTimer.isActive()) LogSaveTimer.start();
}

void TActionLogForm::SetLogFileName(const std::string& name) { Log_.SetLogFileName(name); }

// The status names the log file: its bytes are read as the file system names them.
void TActionLogForm::UpdateFileStatus() { StatusPanel_->setText(platform::FromFileName(Log_.FileStatusText())); }

std::string TActionLogForm::StatusText() const { return platform::ToFileName(StatusPanel_->text()); }

void TActionLogForm::StopTimers()
{
    // What waits for the stream still reaches the file.
    Log_.StreamPending = !Log_.StreamLines.empty();
    Log_.FlushStream();
    TimersStopped_ = true;
    LogSaveTimer.stop();
    LogGridUpdate.SetEnabled(false);
}

// ---------------------------------------------------------------- workspace

void TActionLogForm::WriteXML(TXMLNode* node)
{
    if (!node) return;
    WriteWindowPlacement(node, *this);
    Log_.WriteXML(node);
}

void TActionLogForm::ReadXML(TXMLNode* node)
{
    if (!node) return;
    if (ReadWindowPlacement(node, *this)) Placed_ = true;
    Log_.ReadXML(node);
    SetLogging(Log_.Logging);
    SetForceLog(Log_.ForceLog);
    SetLogDigital(Log_.LogDigital);
    SetLogAnalog(Log_.LogAnalog);
    SetLogCounter(Log_.LogCounter);
    std::int32_t visible = 0;
    if (ReadXmlAttribute(node, "VISIBLE", visible)) setVisible(visible != 0);
    // A place and size saved on a larger screen, loaded while the window
    // shows: no show event comes to fit them to this screen.
    if (isVisible()) platform::FitToScreen(*this);
}

// ---------------------------------------------------------------- window

void TActionLogForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!Placed_) {
        Placed_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    RefillSlaveList();
    UpdateFileStatus();
    SetLogging(Log_.Logging);
    SetForceLog(Log_.ForceLog);
    SetLogDigital(Log_.LogDigital);
    SetLogAnalog(Log_.LogAnalog);
    SetLogCounter(Log_.LogCounter);
}

bool TActionLogForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LogListGrid_->viewport() && event->type() == QEvent::Resize) FitColumns();
    return QWidget::eventFilter(watched, event);
}
