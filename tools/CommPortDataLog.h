#pragma once
// The serial traffic log: the raw bytes written to and read from each of
// the serial connections, one tab per connection. Once a second (while "Log
// Comm Port Data" is checked; unchecked, the window has no timer running) the text that each open port has gathered in
// its two debug buffers is made printable and appended to its tab's memo,
// with or without a time stamp and a direction tag. Each piece of traffic
// is stamped with the time it passed, also traffic the ports kept from
// before logging was switched on. A tab's log can be
// cleared or saved as a text file from the memo's pop-up menu.
//
// TCommPortDataLog holds the text rules (what a tick appends, how a memo is
// kept short, where a saved log is offered) as plain functions;
// TCommPortDataLogForm is the window.
//
// Threads: main thread only. The ports' reader threads fill the debug
// buffers; this window only takes them through the ports' getters.
#include <QWidget>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/DynamicList.h"

class QCheckBox;
class QMenu;
class QAction;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class TComPort;
class TCommPort;

class TCommPortDataLog {
public:
    // A memo longer than this is shortened before text is added.
    static constexpr std::size_t TrimAbove = 5000;
    // How much a stamped memo loses at least, in whole lines from the top.
    static constexpr std::size_t TrimBy = 500;
    // What an unstamped memo keeps: its characters from the 500th on, at
    // most this many.
    static constexpr std::size_t KeepAtMost = 10000;

    struct Options {
        bool TimeStampMode = true;
        bool AddDirectionTag = true;
        bool LogRxOnly = false;
    };

    // Appends one tick's traffic of a port to its memo text: the written
    // text (unless only received text is logged) with the tag "TX: ", then
    // the received text with "RX: "; empty texts add nothing. Both are made
    // printable first.
    static void AppendTraffic(std::string& memo, const std::string& written, const std::string& received,
                              const Options& options, const std::string& time);
    // Traffic taken as pieces, each with the wall time it passed: the pieces
    // of each second, in order of the seconds, as one AppendTraffic stamped
    // with that second's text.
    struct TimedText {
        std::time_t Time = 0;
        std::string Text;
    };
    static void AppendTimedTraffic(std::string& memo, const std::vector<TimedText>& written,
                                   const std::vector<TimedText>& received, const Options& options,
                                   const std::function<std::string(std::time_t)>& timeText);
    // Stamped mode: first lines go while the memo is longer than TrimAbove,
    // until it is at least TrimBy shorter; then "[time] " + text as a new line.
    static void AddStampedLine(std::string& memo, const std::string& time, const std::string& text);
    // Unstamped mode: a memo longer than TrimAbove keeps its characters from
    // the 500th on (at most KeepAtMost); then the text is added unchanged.
    static void AddRun(std::string& memo, const std::string& text);
    // Control bytes and bytes from 0x80 up as "\" and two hex digits.
    static std::string Printable(const std::string& bytes);
    // The directory a saved log is offered in: the program's directory when
    // it can be written to, else the home directory.
    static std::string SaveDirectory(const std::string& programDirectory, const std::string& homeDirectory);
};

// One tab: the connection's port and the tab's memo (owned by its tab).
// While the window is hidden the log grows in Text instead of the memo
// (Stale set), within the memo's bounds; the memo takes it when shown.
struct TDataLogListItem {
    TCommPort* Port = nullptr;
    QPlainTextEdit* Memo = nullptr;
    std::string Text;
    bool Stale = false;
};

using TDataLogListType = TDynamicList<TDataLogListItem>;

class TCommPortDataLogForm : public QWidget {
public:
    explicit TCommPortDataLogForm(QWidget* parent = nullptr);
    // Timer off, manager forgotten, the tabs' list emptied.
    ~TCommPortDataLogForm() override;

    // Keeps the manager (not owned), makes one tab with a memo per serial
    // connection in list order, and starts the log timer. Null removes the
    // tabs and leaves the timer off.
    void SetComPort(TComPort* manager);
    TComPort* ComPort() const { return ComPort_; }

    // Handlers.
    void LogTimerTimer();
    void TimeStampModeCheckClick();
    void ClearLogMenuItemClick();
    void SaveLogToFileMenuItemClick();
    // A mouse press on a memo: it becomes the memo of the pop-up menu.
    void MemoMouseDown(QPlainTextEdit* memo);

    // The time stamp of a line for the wall time its traffic passed; the
    // local time of day ("hh:mm:ss") when unset.
    std::function<std::string(std::time_t)> TimeText;
    // The wall time now; the system's when unset. Traffic taken late (the
    // ports keep theirs while logging is off) is stamped with the time it
    // passed: now less its age on the program's clock.
    std::function<std::time_t()> WallClock;
    // The program's directory and the home directory: where a saved log is
    // offered.
    std::string ApplicationPath;
    std::string HomePath;
    // The save dialog: gets the proposed file, returns the chosen one (empty
    // on Cancel). Tests replace it.
    std::function<std::string(const std::string& proposedFile)> SaveDialog;

    TDataLogListType* DataLogList() const { return TDataLogList_; }
    // The memo of a connection's tab, brought up to date first; null when
    // there is none.
    QPlainTextEdit* Memo(const std::string& connectionName) const;
    QPlainTextEdit* PopupMemo() const { return PopupMemo_; }
    QTabWidget* PageControl() const { return PageControl_; }
    // The once-a-second tick: it runs only while the window has its ports
    // (from SetComPort until switched off) and "Log Comm Port Data" is checked.
    QTimer* LogTimer() const { return LogTimer_; }
    void SetLogTimerEnabled(bool enabled);
    QCheckBox* LogCommPortDataCheck() const { return LogCommPortDataCheck_; }
    QCheckBox* TimeStampModeCheck() const { return TimeStampModeCheck_; }
    QCheckBox* AddDirectionTagCheck() const { return AddDirectionTagCheck_; }
    QCheckBox* LogRxOnlyCheck() const { return LogRxOnlyCheck_; }
    QMenu* LogPopupMenu() const { return LogPopupMenu_; }
    QAction* ClearLogMenuItem() const { return ClearLogMenuItem_; }
    QAction* SaveLogToFileMenuItem() const { return SaveLogToFileMenuItem_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing only hides the window; the logs stay and the timer runs on
    // while logging is checked.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void RemoveTabs();
    // Starts or stops the tick for the switch and the check box.
    void FollowLogCheck();
    // Shows in the memo the text gathered while the window was hidden.
    static void FillMemo(TDataLogListItem& item);

    TComPort* ComPort_ = nullptr;
    TDataLogListType* TDataLogList_;
    QPlainTextEdit* PopupMemo_ = nullptr;
    QCheckBox* LogCommPortDataCheck_;
    QCheckBox* TimeStampModeCheck_;
    QCheckBox* AddDirectionTagCheck_;
    QCheckBox* LogRxOnlyCheck_;
    QTabWidget* PageControl_;
    QMenu* LogPopupMenu_;
    QAction* ClearLogMenuItem_;
    QAction* SaveLogToFileMenuItem_;
    QTimer* LogTimer_;
    bool LogTimerEnabled_ = false;
};
