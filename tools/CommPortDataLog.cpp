#include "tools/CommPortDataLog.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <unistd.h>

#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "core/DovraBase.h"
#include "core/DovraDialogs.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/OperatorDialogs.h"
#include "tools/DataTracker.h"

// ---------------------------------------------------------------- text rules

std::string TCommPortDataLog::Printable(const std::string& bytes) { return DovraBase::EscapeString(bytes, 1); }

void TCommPortDataLog::AddStampedLine(std::string& memo, const std::string& time, const std::string& text)
{
    if (memo.size() > TrimAbove) {
        const std::size_t target = memo.size() - TrimBy;
        while (memo.size() > target) {
            const std::size_t end = memo.find('\n');
            if (end == std::string::npos)
                memo.clear();
            else
                memo.erase(0, end + 1);
        }
    }
    // A new line: after an unbroken run the line starts on a line of its own.
    if (!memo.empty() && memo.back() != '\n') memo += '\n';
    memo += "[" + time + "] " + text + "\n";
}

void TCommPortDataLog::AddRun(std::string& memo, const std::string& text)
{
    if (memo.size() > TrimAbove) memo = memo.substr(TrimBy - 1, KeepAtMost);
    memo += text;
}

void TCommPortDataLog::AppendTraffic(std::string& memo, const std::string& written, const std::string& received,
                                     const Options& options, const std::string& time)
{
    auto append = [&](const std::string& tag, const std::string& bytes) {
        if (bytes.empty()) return;
        const std::string text = Printable(bytes);
        if (options.TimeStampMode)
            AddStampedLine(memo, time, (options.AddDirectionTag ? tag : std::string()) + text);
        else
            AddRun(memo, text);
    };
    if (!options.LogRxOnly) append("TX: ", written);
    append("RX: ", received);
}

void TCommPortDataLog::AppendTimedTraffic(std::string& memo, const std::vector<TimedText>& written,
                                          const std::vector<TimedText>& received, const Options& options,
                                          const std::function<std::string(std::time_t)>& timeText)
{
    // Both lists are in the order the traffic passed.
    std::size_t w = 0, r = 0;
    while (w < written.size() || r < received.size()) {
        std::time_t second = w < written.size() ? written[w].Time : received[r].Time;
        if (r < received.size()) second = std::min(second, received[r].Time);
        std::string out, in;
        for (; w < written.size() && written[w].Time <= second; ++w) out += written[w].Text;
        for (; r < received.size() && received[r].Time <= second; ++r) in += received[r].Text;
        AppendTraffic(memo, out, in, options, timeText(second));
    }
}

std::string TCommPortDataLog::SaveDirectory(const std::string& programDirectory, const std::string& homeDirectory)
{
    std::error_code ec;
    if (!programDirectory.empty() && std::filesystem::is_directory(programDirectory, ec) &&
        ::access(programDirectory.c_str(), W_OK) == 0)
        return programDirectory;
    return homeDirectory;
}

// ---------------------------------------------------------------- window

namespace {

QFrame* Splitter(const char* name)
{
    auto* line = new QFrame;
    line->setObjectName(name);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

}  // namespace

TCommPortDataLogForm::TCommPortDataLogForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), TDataLogList_(new TDataLogListType("TDataLogList")),
      LogCommPortDataCheck_(new QCheckBox("Log Comm Port Data")),
      TimeStampModeCheck_(new QCheckBox("Time Stamp -Mode")),
      AddDirectionTagCheck_(new QCheckBox("Add Direction Tag")),
      LogRxOnlyCheck_(new QCheckBox("Log Rx Only")),
      PageControl_(new QTabWidget),
      LogPopupMenu_(new QMenu(this)),
      LogTimer_(new QTimer(this))
{
    setObjectName("CommPortDataLogForm");
    setWindowTitle("CommPort Data Log");
    resize(780, 400);
    TDataLogList_->Notify = true;
    TDataLogList_->DeleteData = true;
    TDataLogList_->DeleteItem = true;
    TDataLogList_->UniqueNames = true;

    auto* toolBar = new QWidget(this);
    toolBar->setObjectName("ToolBar1");
    toolBar->setFixedHeight(29);
    auto* bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(6);
    LogCommPortDataCheck_->setObjectName("LogCommPortDataCheck");
    TimeStampModeCheck_->setObjectName("TimeStampModeCheck");
    AddDirectionTagCheck_->setObjectName("AddDirectionTagCheck");
    LogRxOnlyCheck_->setObjectName("LogRxOnlyCheck");
    LogCommPortDataCheck_->setChecked(false);
    TimeStampModeCheck_->setChecked(true);
    AddDirectionTagCheck_->setChecked(true);
    LogRxOnlyCheck_->setChecked(false);
    bar->addWidget(LogCommPortDataCheck_);
    bar->addWidget(Splitter("Splitter1"));
    bar->addWidget(TimeStampModeCheck_);
    bar->addWidget(Splitter("Splitter2"));
    bar->addWidget(AddDirectionTagCheck_);
    bar->addWidget(Splitter("Splitter3"));
    bar->addWidget(LogRxOnlyCheck_);
    bar->addWidget(Splitter("Splitter4"));
    bar->addStretch(1);

    PageControl_->setObjectName("PageControl");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(PageControl_, 1);

    LogPopupMenu_->setObjectName("LogPopupMenu");
    ClearLogMenuItem_ = LogPopupMenu_->addAction("Clear Log");
    ClearLogMenuItem_->setObjectName("ClearLogMenuItem");
    SaveLogToFileMenuItem_ = LogPopupMenu_->addAction("Save Log To File");
    SaveLogToFileMenuItem_->setObjectName("SaveLogToFileMenuItem");
    QObject::connect(ClearLogMenuItem_, &QAction::triggered, this, [this] { ClearLogMenuItemClick(); });
    QObject::connect(SaveLogToFileMenuItem_, &QAction::triggered, this, [this] { SaveLogToFileMenuItemClick(); });
    QObject::connect(TimeStampModeCheck_, &QCheckBox::toggled, this, [this] { TimeStampModeCheckClick(); });

    LogTimer_->setObjectName("LogTimer");
    LogTimer_->setInterval(1000);
    QObject::connect(LogTimer_, &QTimer::timeout, this, [this] { LogTimerTimer(); });
    QObject::connect(LogCommPortDataCheck_, &QCheckBox::toggled, this, [this] { FollowLogCheck(); });

    ApplicationPath = DovraBase::GetApplicationPath();
    HomePath = platform::ToFileName(QDir::homePath());
    SaveDialog = [this](const std::string& proposedFile) {
        QFileDialog dialog(this, "Save Log To File", platform::FromFileName(proposedFile), "Text files (*.txt)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("txt");
        dialog.selectFile(platform::FromFileName(proposedFile));
        platform::PlaceDialog(dialog);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? platform::ToFileName(dialog.selectedFiles().front())
                   : std::string();
    };
}

TCommPortDataLogForm::~TCommPortDataLogForm()
{
    LogTimer_->stop();
    ComPort_ = nullptr;
    PopupMemo_ = nullptr;
    TDataLogList_->Notify = false;
    TDataLogList_->Clear();
    delete TDataLogList_;
}

void TCommPortDataLogForm::RemoveTabs()
{
    PopupMemo_ = nullptr;
    TDataLogList_->Clear();
    while (PageControl_->count() > 0) {
        QWidget* page = PageControl_->widget(0);
        PageControl_->removeTab(0);
        delete page;
    }
}

void TCommPortDataLogForm::SetLogTimerEnabled(bool enabled)
{
    LogTimerEnabled_ = enabled;
    FollowLogCheck();
}

void TCommPortDataLogForm::FollowLogCheck()
{
    // Unchecked, a tick would only return: no wake-up for it. The ports'
    // debug buffers keep their last thousand characters meanwhile, which the
    // first tick after the check takes, as before.
    const bool run = LogTimerEnabled_ && ComPort_ && LogCommPortDataCheck_->isChecked();
    if (run && !LogTimer_->isActive())
        LogTimer_->start();
    else if (!run && LogTimer_->isActive())
        LogTimer_->stop();
}

void TCommPortDataLogForm::SetComPort(TComPort* manager)
{
    SetLogTimerEnabled(false);
    ComPort_ = manager;
    RemoveTabs();
    if (!manager) return;
    for (std::uint32_t i = 0; i < manager->Connections->GetCount(); ++i) {
        TComPortConnection* connection = manager->Connections->GetData(i);
        if (!connection) continue;
        const std::string name = connection->Name;
        auto* page = new QWidget;
        page->setObjectName(platform::FromBytes(name + "TabSheet"));
        auto* memo = new QPlainTextEdit(page);
        memo->setObjectName(platform::FromBytes("LogMemo" + name));
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(memo, &QWidget::customContextMenuRequested, this,
                         [this, memo](const QPoint& at) { LogPopupMenu_->popup(memo->mapToGlobal(at)); });
        // The presses reach the memo's viewport, the keys the memo.
        memo->installEventFilter(this);
        memo->viewport()->installEventFilter(this);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(memo);
        PageControl_->addTab(page, platform::FromBytes(name));

        auto* item = new TDataLogListItem;
        item->Memo = memo;
        item->Port = connection->GetCommPort();
        TDataLogList_->Add(item, name);
    }
    SetLogTimerEnabled(true);
}

QPlainTextEdit* TCommPortDataLogForm::Memo(const std::string& connectionName) const
{
    TDataLogListItem* item = TDataLogList_->Find(connectionName);
    if (item && item->Stale) FillMemo(*item);
    return item ? item->Memo : nullptr;
}

void TCommPortDataLogForm::FillMemo(TDataLogListItem& item)
{
    item.Stale = false;
    if (!item.Memo) return;
    item.Memo->setPlainText(platform::FromBytes(item.Text));
    item.Text.clear();
    item.Text.shrink_to_fit();
    item.Memo->verticalScrollBar()->setValue(item.Memo->verticalScrollBar()->maximum());
}

void TCommPortDataLogForm::showEvent(QShowEvent* event)
{
    for (std::uint32_t i = 0; i < TDataLogList_->GetCount(); ++i) {
        if (TDataLogListItem* item = TDataLogList_->GetData(i); item && item->Stale) FillMemo(*item);
    }
    QWidget::showEvent(event);
}

void TCommPortDataLogForm::LogTimerTimer()
{
    if (!LogCommPortDataCheck_->isChecked() || !ComPort_) return;
    try {
        TCommPortDataLog::Options options;
        options.TimeStampMode = TimeStampModeCheck_->isChecked();
        options.AddDirectionTag = AddDirectionTagCheck_->isChecked();
        options.LogRxOnly = LogRxOnlyCheck_->isChecked();
        const platform::Clock::TimePoint clockNow = platform::ProgramClock().Now();
        const std::time_t wallNow = WallClock ? WallClock() : std::time(nullptr);
        const auto timeText = [this](std::time_t time) {
            return TimeText ? TimeText(time) : TDataTrackerLog::TimeTextOf(time);
        };
        // Each piece at the wall time it passed: now less its age.
        const auto timed = [&](std::vector<TDebugPiece> pieces) {
            std::vector<TCommPortDataLog::TimedText> texts;
            texts.reserve(pieces.size());
            for (TDebugPiece& piece : pieces) {
                const auto age = std::chrono::duration_cast<std::chrono::seconds>(clockNow - piece.At).count();
                texts.push_back({wallNow - static_cast<std::time_t>(std::max<std::int64_t>(0, age)),
                                 std::move(piece.Text)});
            }
            return texts;
        };
        for (std::uint32_t i = 0; i < TDataLogList_->GetCount(); ++i) {
            TDataLogListItem* item = TDataLogList_->GetData(i);
            if (!item || !item->Port || !item->Memo || !item->Port->bGetConnected()) continue;
            const std::vector<TCommPortDataLog::TimedText> written =
                options.LogRxOnly ? std::vector<TCommPortDataLog::TimedText>() : timed(item->Port->TakeDebugWritePieces());
            const std::vector<TCommPortDataLog::TimedText> received = timed(item->Port->TakeDebugReadPieces());
            if (written.empty() && received.empty()) continue;
            if (!isVisible()) {
                // Nobody sees the memo: the text grows on its own, within
                // the same bounds, and the memo takes it when shown.
                if (!item->Stale) {
                    item->Text = platform::ToBytes(item->Memo->toPlainText());
                    item->Stale = true;
                }
                TCommPortDataLog::AppendTimedTraffic(item->Text, written, received, options, timeText);
                continue;
            }
            const std::string before = platform::ToBytes(item->Memo->toPlainText());
            std::string text = before;
            TCommPortDataLog::AppendTimedTraffic(text, written, received, options, timeText);
            if (text.compare(0, before.size(), before) == 0) {
                // Only added at the end: the operator's selection stays.
                QTextCursor end(item->Memo->document());
                end.movePosition(QTextCursor::End);
                end.insertText(platform::FromBytes(text.substr(before.size())));
            } else {
                item->Memo->setPlainText(platform::FromBytes(text));
            }
            item->Memo->verticalScrollBar()->setValue(item->Memo->verticalScrollBar()->maximum());
        }
    } catch (...) {
        // The next tick starts afresh.
    }
}

void TCommPortDataLogForm::TimeStampModeCheckClick()
{
    AddDirectionTagCheck_->setEnabled(TimeStampModeCheck_->isChecked());
}

void TCommPortDataLogForm::MemoMouseDown(QPlainTextEdit* memo) { PopupMemo_ = memo; }

void TCommPortDataLogForm::ClearLogMenuItemClick()
{
    QPlainTextEdit* memo = PopupMemo_;
    PopupMemo_ = nullptr;
    if (!memo) return;
    memo->clear();
    for (std::uint32_t i = 0; i < TDataLogList_->GetCount(); ++i) {
        TDataLogListItem* item = TDataLogList_->GetData(i);
        if (item && item->Memo == memo) {
            item->Text.clear();
            item->Stale = false;
        }
    }
}

void TCommPortDataLogForm::SaveLogToFileMenuItemClick()
{
    QPlainTextEdit* memo = PopupMemo_;
    PopupMemo_ = nullptr;
    if (!memo || !SaveDialog) return;
    const std::string directory = TCommPortDataLog::SaveDirectory(ApplicationPath, HomePath);
    const std::string proposed =
        (std::filesystem::path(directory) / (platform::ToBytes(memo->objectName()) + ".txt")).string();
    const std::string fileName = SaveDialog(proposed);
    if (fileName.empty()) return;
    std::string text = platform::ToBytes(memo->toPlainText());
    if (!text.empty() && text.back() != '\n') text += '\n';
    try {
        platform::WriteWholeFile(fileName, text, "TCommPortDataLogForm::SaveLogToFileMenuItemClick");
    } catch (const std::exception&) {
        DovraBase::ShowErrorMessage("Cannot write the log to " + fileName + "!");
    }
}

bool TCommPortDataLogForm::eventFilter(QObject* watched, QEvent* event)
{
    auto* memo = qobject_cast<QPlainTextEdit*>(watched);
    if (!memo && watched->parent()) memo = qobject_cast<QPlainTextEdit*>(watched->parent());
    if (memo) {
        if (event->type() == QEvent::MouseButtonPress) {
            MemoMouseDown(memo);
        } else if (event->type() == QEvent::KeyPress && watched == memo) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_A && (key->modifiers() & Qt::ControlModifier)) {
                memo->selectAll();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TCommPortDataLogForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
