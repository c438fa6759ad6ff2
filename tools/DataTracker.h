#pragma once
// The traffic tracker: a small always-on-top window with a running,
// time-stamped log of what the station sends to and receives from its slaves
// and of the errors it meets. The main window, every slave window and the
// channel selector write into it through AddLogLine on the main thread.
//
// TDataTrackerLog is the log itself (lines, the three kind filters, the
// 500-line bound) without a window; TDataTracker is the window that shows it.
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <string>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

// Line kinds of AddLogLine.
enum : std::uint8_t {
    dtReceived = 0,  // "RX"
    dtSent = 1,      // "TX"
    dtError = 2,     // "ERR"
};

class TDataTrackerLog {
public:
    // The log never holds more lines than this after a call.
    static constexpr std::size_t MaxLines = 500;

    // What one call did to the lines: how many were dropped at the front and
    // how many were appended at the end.
    struct Change {
        std::size_t Removed = 0;
        std::size_t Appended = 0;
    };

    // Appends "[time] RX: text", "[time] TX: text", "[time] ERR: text" or,
    // for any other kind, "[time] text". Lines of kinds 0 to 2 pass only
    // while their filter is on; a dropped line is lost. Before anything else
    // the oldest lines go while the log holds MaxLines or more. A text with
    // line breaks gives one line per piece.
    Change AddLogLine(const std::string& text, std::uint8_t kind);
    void Clear() { Lines.clear(); }

    std::deque<std::string> Lines;
    bool LogRx = true;
    bool LogTx = true;
    bool LogErr = true;
    // The time stamp of a new line; the local time as "hh:mm:ss" when unset.
    std::function<std::string()> TimeText;

    static std::string CurrentTimeText();
    // The local time of day of a wall time ("hh:mm:ss").
    static std::string TimeTextOf(std::time_t time);
};

class TDataTracker : public QWidget {
public:
    explicit TDataTracker(QWidget* parent = nullptr);
    ~TDataTracker() override;

    // Appends one line to the log, and to the memo while the window shows;
    // a hidden window's memo is filled from the log when it is shown (or
    // handed out by Memo).
    void AddLogLine(const std::string& text, std::uint8_t kind);
    // The "Clear" button: empties the log.
    void ClearLogButtonClick();

    TDataTrackerLog& Log() { return Log_; }
    QCheckBox* LogRx() const { return LogRx_; }
    QCheckBox* LogTx() const { return LogTx_; }
    QCheckBox* LogErr() const { return LogErr_; }
    QPushButton* ClearLogButton() const { return ClearLogButton_; }
    // The memo, brought up to date with the log first.
    QPlainTextEdit* Memo() const;

protected:
    void showEvent(QShowEvent* event) override;
    // Closing only hides the window; its lines stay.
    void closeEvent(QCloseEvent* event) override;

private:
    TDataTrackerLog Log_;
    QCheckBox* LogRx_;
    QCheckBox* LogTx_;
    QCheckBox* LogErr_;
    QPushButton* ClearLogButton_;
    QPlainTextEdit* Memo_;
    // The log changed while the window was hidden: the memo shows older lines.
    bool MemoStale_ = false;
    // Shows the whole log in the memo, scrolled to its last line.
    void FillMemo();
};
