#include "tools/DataTracker.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <ctime>

#include "platform/Text.h"

namespace {

// The pieces of a text cut at CR LF, lone CR and lone LF.
std::deque<std::string> SplitAtLineBreaks(const std::string& text)
{
    std::deque<std::string> pieces;
    std::string piece;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            pieces.push_back(piece);
            piece.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            piece.push_back(c);
        }
    }
    pieces.push_back(piece);
    return pieces;
}

}  // namespace

std::string TDataTrackerLog::CurrentTimeText()
{
    // Every traffic line asks for the time; the local time's conversion
    // checks the zone file each time, so a second's text is made once.
    thread_local std::time_t second = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        text = TimeTextOf(now);
        second = now;
    }
    return text;
}

std::string TDataTrackerLog::TimeTextOf(std::time_t time)
{
    std::tm local{};
    localtime_r(&time, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return buffer;
}

TDataTrackerLog::Change TDataTrackerLog::AddLogLine(const std::string& text, std::uint8_t kind)
{
    Change change;
    // Trimmed on every call, before the kind is looked at.
    while (Lines.size() >= MaxLines) {
        Lines.pop_front();
        ++change.Removed;
    }
    std::string tag;
    switch (kind) {
    case dtReceived:
        if (!LogRx) return change;
        tag = "] RX: ";
        break;
    case dtSent:
        if (!LogTx) return change;
        tag = "] TX: ";
        break;
    case dtError:
        if (!LogErr) return change;
        tag = "] ERR: ";
        break;
    default:
        tag = "] ";
        break;
    }
    const std::string time = TimeText ? TimeText() : CurrentTimeText();
    for (const std::string& piece : SplitAtLineBreaks("[" + time + tag + text)) {
        Lines.push_back(piece);
        ++change.Appended;
    }
    // A text of several lines must not push the log past its bound either.
    while (Lines.size() > MaxLines) {
        Lines.pop_front();
        ++change.Removed;
        if (change.Appended > Lines.size()) change.Appended = Lines.size();
    }
    return change;
}

TDataTracker::TDataTracker(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      LogRx_(new QCheckBox("Log received")),
      LogTx_(new QCheckBox("Log sent")),
      LogErr_(new QCheckBox("Log errors")),
      ClearLogButton_(new QPushButton("Clear")),
      Memo_(new QPlainTextEdit)
{
    setObjectName("DataTracker");
    setWindowTitle("DataTracker");
    resize(428, 268);

    auto* toolBar = new QWidget(this);
    toolBar->setObjectName("ToolBar1");
    toolBar->setFixedHeight(29);
    auto* bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->setSpacing(8);
    LogRx_->setObjectName("LogRx");
    LogTx_->setObjectName("LogTx");
    LogErr_->setObjectName("LogErr");
    ClearLogButton_->setObjectName("ClearLogButton");
    for (QCheckBox* box : {LogRx_, LogTx_, LogErr_}) {
        box->setChecked(true);
        bar->addWidget(box);
    }
    bar->addWidget(ClearLogButton_);
    bar->addStretch(1);

    Memo_->setObjectName("Memo");
    Memo_->setReadOnly(true);
    Memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(Memo_, 1);

    QObject::connect(LogRx_, &QCheckBox::toggled, this, [this](bool on) { Log_.LogRx = on; });
    QObject::connect(LogTx_, &QCheckBox::toggled, this, [this](bool on) { Log_.LogTx = on; });
    QObject::connect(LogErr_, &QCheckBox::toggled, this, [this](bool on) { Log_.LogErr = on; });
    QObject::connect(ClearLogButton_, &QPushButton::clicked, this, [this] { ClearLogButtonClick(); });
}

TDataTracker::~TDataTracker() = default;

void TDataTracker::AddLogLine(const std::string& text, std::uint8_t kind)
{
    if (!isVisible()) {
        // Nobody sees the memo: only the log takes the line.
        const TDataTrackerLog::Change change = Log_.AddLogLine(text, kind);
        if (change.Removed > 0 || change.Appended > 0) MemoStale_ = true;
        return;
    }
    if (MemoStale_) FillMemo();
    const std::size_t before = static_cast<std::size_t>(Memo_->document()->isEmpty() ? 0 : Memo_->blockCount());
    const TDataTrackerLog::Change change = Log_.AddLogLine(text, kind);
    if (change.Removed == 0 && change.Appended == 0) return;
    if (change.Removed >= before) {
        // Everything the memo showed went: show the log anew.
        Memo_->clear();
        for (const std::string& line : Log_.Lines) Memo_->appendPlainText(platform::FromBytes(line));
        return;
    }
    if (change.Removed > 0) {
        QTextCursor cursor(Memo_->document());
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(change.Removed));
        cursor.removeSelectedText();
    }
    for (std::size_t i = Log_.Lines.size() - change.Appended; i < Log_.Lines.size(); ++i)
        Memo_->appendPlainText(platform::FromBytes(Log_.Lines[i]));
}

void TDataTracker::ClearLogButtonClick()
{
    Log_.Clear();
    Memo_->clear();
    MemoStale_ = false;
}

void TDataTracker::FillMemo()
{
    MemoStale_ = false;
    QString text;
    for (std::size_t i = 0; i < Log_.Lines.size(); ++i) {
        if (i > 0) text += QLatin1Char('\n');
        text += platform::FromBytes(Log_.Lines[i]);
    }
    Memo_->setPlainText(text);
    Memo_->moveCursor(QTextCursor::End);
    Memo_->ensureCursorVisible();
}

QPlainTextEdit* TDataTracker::Memo() const
{
    if (MemoStale_) const_cast<TDataTracker*>(this)->FillMemo();
    return Memo_;
}

void TDataTracker::showEvent(QShowEvent* event)
{
    if (MemoStale_) FillMemo();
    QWidget::showEvent(event);
}

void TDataTracker::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}
