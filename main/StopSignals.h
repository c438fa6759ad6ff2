#pragma once
// SIGTERM and SIGINT (a service manager stopping the station, a shutdown,
// Ctrl+C in a terminal) end the station as File, Exit does, on the main
// thread: the signal handler only writes a byte into a pipe, and a socket
// notifier on the pipe's other end calls OnStop from the event loop (also
// from a dialog's loop). After the first signal both take their default
// action again, so a second one ends a station that does not close; and
// the first arms an alarm whose default action ends the process
// GraceSeconds later, should the main thread not come back to its loop
// (nobody may send a second one). When it does, the close it starts has
// CloseSeconds before the alarm ends the process.
#include <functional>

class QSocketNotifier;

class TStopSignals {
public:
    static constexpr unsigned GraceSeconds = 5;
    static constexpr unsigned CloseSeconds = 30;

    explicit TStopSignals(std::function<void()> onStop);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // False when the pipe or the handlers could not be set up.
    bool Armed() const { return notifier_ != nullptr; }

private:
    void Received();

    std::function<void()> onStop_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};
