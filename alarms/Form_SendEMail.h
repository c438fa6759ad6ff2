#pragma once
// The e-mail window: sends the mails of the alarm actions over SMTP and keeps
// a console log of every send. It has no fields for composing mail; each
// message comes from an action item.
//
// Sends never block the main thread: SendEMail queues the mail and returns at
// once. One worker thread sends the queued mails one at a time, in the order
// they were queued, and hands its progress back to the main thread, so the
// console lines of each send stay together. The window's server, sender and
// console settings come from the program settings (nodes EMAIL and LAYOUT).
//
// A send that fails for a passing reason (no connection, a time-out, a 4xx
// reply) is tried again after the retry rule's first pause, then after
// pauses doubling up to its longest, until the mail has waited KeepTrying;
// the mails behind it wait in order. The pauses run on the program's clock
// (platform::ProgramClock). Each mail is dated when it was queued, the
// moment its alarm fired, whichever attempt takes it. A 5xx reply, a missing server or
// receiver, or a line break in a header field fails for good. Every failure
// shows the server's reply or the connection's error, in the console and
// through ReportLine (the station's log).
//
// The queue holds at most MaxQueuedMails mails: beyond that the oldest
// waiting mail is dropped and a line says how many went. The console keeps
// the last MaxConsoleLines lines. Shutdown (at the latest the window's
// destruction) logs the mails still queued with their count, gives the send
// in progress up to ShutdownWait to end, then cuts it short, and joins the
// worker. Main thread only.
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"

class QFrame;
class QPlainTextEdit;
class QShowEvent;
class QToolBar;
class QToolButton;
class TXMLFile;

// The means to cut a send short from another thread: the socket of the
// transfer is shut down, and the transfer aborts at its next progress call.
struct TMailSendCut {
    std::mutex mutex;
    int socket = -1;  // guarded by mutex
    std::atomic<bool> cut{false};
    void Cut();
};

// When a mail that failed for a passing reason is tried again.
struct TMailRetryRule {
    std::chrono::milliseconds FirstPause{15000};
    std::chrono::milliseconds LongestPause{120000};
    // Counted from the mail's queueing; the attempt after it is the last.
    std::chrono::milliseconds KeepTrying{3600000};
};

class TSendEMailForm : public QWidget {
public:
    static constexpr std::size_t MaxQueuedMails = 100;
    static constexpr int MaxConsoleLines = 2000;
    static constexpr std::chrono::milliseconds ShutdownWait{2000};

    explicit TSendEMailForm(QWidget* parent = nullptr);
    ~TSendEMailForm() override;
    TSendEMailForm(const TSendEMailForm&) = delete;
    TSendEMailForm& operator=(const TSendEMailForm&) = delete;

    // The program settings document (not owned).
    void SetSettingsNode(TXMLFile* settings);
    // The window the console is centred on when first shown (not owned; by
    // default its parent's window).
    void SetMainWindow(QWidget* mainWindow) { MainWindow_ = mainWindow; }
    // Reads SMTP_SERVER_ADDR, USER_ID, SENDER_ADDRESS (node EMAIL) and
    // SHOW_EMAIL_CONSOLE, AUTO_HIDE_EMAIL_CONSOLE (node LAYOUT); missing
    // nodes and keys give empty texts and false, a value that is no number
    // reads as 0. Hides the window when the console is not to be shown.
    void ReadSettingsXML();

    // Queues one mail to the receiver, from the sender address of the
    // settings, through the SMTP server of the settings ("host" for port 25,
    // "host:port" otherwise). Texts are 8-bit (Latin-1) bytes. Returns at
    // once; the console shows each attempt's start, its outcome ("Mail sent
    // OK!", or "Error During send!" with the reason and what comes next) and
    // its end when the worker gets to it. A subject, receiver or sender
    // holding a line break is refused without contacting the server.
    void SendEMail(const std::string& subject, const std::string& message, const std::string& receiverAddress);

    // True while a send is queued, waiting to be tried again or in progress.
    bool bIsSending() const;
    // The pauses before a failed mail is tried again (tests shorten them).
    void SetRetryRule(const TMailRetryRule& rule);
    // The wall time a mail is dated with, read when it is queued (unset: the
    // system's time; tests set it).
    std::function<std::time_t()> WallClock;
    // A time as a mail's Date header, in local time:
    // "Tue, 04 Mar 2025 09:05:07 +0100".
    static std::string MailDateText(std::time_t time);
    // Each send's outcome and each drop, as one line naming the mail, for
    // the station's log.
    std::function<void(const std::string&)> ReportLine;
    // Mails waiting in the queue (not the one being sent).
    std::size_t QueuedCount();
    // A line in the console (the alarm actions' notes).
    void LogLine(const std::string& line);
    // Takes no more mails, logs the ones still queued, waits up to
    // ShutdownWait for the send in progress, cuts it then, joins the worker.
    // Runs once; the destructor runs it when nobody did.
    void Shutdown();

    // ---- the window's handlers ----
    void FormShow();
    void CloseButtonClick();
    void ClearButtonClick();

    // The settings as last read.
    std::string SenderAddress;
    std::string SMTPServerAddress;
    std::string UserID;
    bool ShowConsole = false;
    bool AutoHideConsole = false;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TMailJob {
        std::string server;
        std::string sender;
        std::string receiver;
        std::string subject;
        std::string message;
        std::string messageId;
        platform::Clock::TimePoint queuedAt;  // on the program's clock
        std::time_t firedAt = 0;              // the wall time of queueing: the mail's Date
    };
    // How one attempt went.
    struct TAttempt {
        enum { Sent, TryAgain, Failed } outcome = Failed;
        std::string reason;  // the server's reply or the connection's error
    };
    static TAttempt Attempt(const TMailJob& job, TMailSendCut& cut);

    void AddConsoleLine(const std::string& line);
    // The steps of one send that run on the main thread.
    void SendStarted();
    // lines: the attempt's outcome; final: the mail leaves the queue.
    void SendEnded(const std::vector<std::string>& lines, bool final, const std::string& report);
    // Oldest waiting mails dropped for room; said once per burst.
    void MailsDropped(std::uint32_t count);
    void WorkerLoop();

    TXMLFile* Settings_ = nullptr;
    QToolBar* ToolBar1_;
    QToolButton* CloseButton_;
    QFrame* Splitter1_;
    QToolButton* ClearButton_;
    QPlainTextEdit* Console_;

    QPointer<QWidget> MainWindow_;
    bool Centred_ = false;

    // A shutdown line in the console and on the standard error.
    void ShutdownLine(const std::string& line);
    static std::string DroppedText(std::uint32_t count);

    // queue_, stopping_, sending_, retryRule_, pause_ and held_ are
    // guarded by mutex_. The head of queue_ is the next mail to try.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<TMailJob> queue_;
    bool stopping_ = false;
    bool sending_ = false;
    TMailRetryRule retryRule_;
    std::chrono::milliseconds pause_{0};
    // The queue waits out a pause after a passing failure; the retry timer
    // (main thread, program clock) ends it.
    bool held_ = false;
    platform::Timer retryTimer_;
    bool shutDown_ = false;
    TMailSendCut cut_;
    // Main thread only: oldest mails dropped for room and not yet reported.
    std::uint32_t dropped_ = 0;
    // Main thread only: mails queued whose end has not been logged yet, and
    // the number of the last Message-ID.
    std::uint32_t pending_ = 0;
    std::uint32_t messageCounter_ = 0;
    std::thread worker_;
};
