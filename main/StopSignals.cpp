#include "main/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace {

// The pipe's write end, for the handler (one TStopSignals at a time).
volatile sig_atomic_t writeEnd = -1;
// Set by the first stop signal.
volatile sig_atomic_t stopping = 0;

void OnSignal(int signalNumber)
{
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    if (writeEnd >= 0) {
        // A full pipe already holds a stop: the byte is not needed.
        [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    }
    if (!stopping) {
        stopping = 1;
        // The close runs from the event loop; should the main thread not
        // come back to it (a read that blocks, a close that hangs), the
        // alarm's default action ends the process after the grace time.
        ::alarm(TStopSignals::GraceSeconds);
    }
    errno = saved;
}

void SetHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

TStopSignals::TStopSignals(std::function<void()> onStop) : onStop_(std::move(onStop))
{
    if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) return;
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { Received(); });
    writeEnd = pipe_[1];
    stopping = 0;
    // The grace alarm ends the process by its default action.
    struct sigaction alarmAction {};
    alarmAction.sa_handler = SIG_DFL;
    sigemptyset(&alarmAction.sa_mask);
    ::sigaction(SIGALRM, &alarmAction, nullptr);
    SetHandler(&OnSignal);
}

TStopSignals::~TStopSignals()
{
    if (notifier_) {
        SetHandler(SIG_DFL);
        writeEnd = -1;
        delete notifier_;
    }
    for (const int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

void TStopSignals::Received()
{
    char bytes[16];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    notifier_->setEnabled(false);
    // A second signal ends a station whose close hangs; so does the alarm,
    // given the close's own time now that the main thread answered.
    SetHandler(SIG_DFL);
    ::alarm(CloseSeconds);
    if (onStop_) onStop_();
}
