#include "platform/Application.h"

#include <QPointer>
#include <QWidget>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "platform/OperatorDialogs.h"
#include "platform/WindowPlacement.h"

namespace platform {

namespace {

// Chooses Qt's own event dispatcher before the application is made. The GLib
// one writes its wake-up descriptor at every event posted, even to the thread
// that posts it, which cost a few system calls per answered poll; Qt's own
// writes once until the loop has woken. Set outside, the variable stays.
int& WithPlainEventDispatcher(int& argc)
{
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    return argc;
}

}  // namespace

StationApplication::StationApplication(int& argc, char** argv) : QApplication(WithPlainEventDispatcher(argc), argv)
{
    // The operator's dialogs are Qt's unless others are installed.
    SetDefaultOperatorDialogs([] { return std::make_unique<QtOperatorDialogs>(); });
}

bool StationApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        // A top-level window about to show is fitted to the screen and
        // placed clear of the main window's menus (before it maps, and
        // before a dialog centres itself); a minimised modal one comes back.
        if (event->type() == QEvent::Show && !event->spontaneous() && receiver->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(receiver);
            if (widget->isWindow()) {
                FitToScreen(*widget);
                const QPointer<QWidget> shown(widget);
                const bool delivered = QApplication::notify(receiver, event);
                // Once more after a form placed itself in its own show event
                // (the window maps only after this).
                if (shown) FitToScreen(*shown);
                return delivered;
            }
        } else if (event->type() == QEvent::WindowStateChange && receiver->isWidgetType()) {
            KeepModalInSight(*static_cast<QWidget*>(receiver));
        }
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}

void ReportCurrentException()
{
    std::string text;
    try {
        throw;
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
        text = "Exception Error => unknown exception => [StationApplication::notify]";
    }
    // Showing the message must not let a second exception escape.
    try {
        Dialogs().ShowError(text);
    } catch (...) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

namespace {
const char* Env(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// Whether an X server takes a connection on the Unix socket of that name
// (abstract: in Linux's abstract namespace, where no file stands for it).
bool AcceptsConnection(const std::string& path, bool abstract)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// A local X display ":N" or ":N.S" is reachable when its socket file exists
// or its server answers on the abstract socket of that name (the file may
// have been removed, say by a clean-up of /tmp, while the server runs on); a
// display on another host is taken as given.
bool LocalXDisplayReachable(const std::string& display)
{
    if (display.empty() || display[0] != ':') return true;
    std::string number = display.substr(1, display.find('.') - 1);
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const std::string path = "/tmp/.X11-unix/X" + number;
    return std::filesystem::exists(path) || AcceptsConnection(path, true);
}
}  // namespace

bool HasDisplay()
{
    if (Env("QT_QPA_PLATFORM") || Env("WAYLAND_DISPLAY")) return true;
    const char* display = Env("DISPLAY");
    return display && LocalXDisplayReachable(display);
}

}  // namespace platform
