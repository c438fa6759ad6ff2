#include "shown/VirtualDisplay.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace shown {
namespace {

using Clock = std::chrono::steady_clock;

// The program's path through PATH; empty when it is not installed.
std::string FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        const std::size_t to = dirs.find(':', from);
        const std::string dir = dirs.substr(from, to == std::string::npos ? std::string::npos : to - from);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (to == std::string::npos) break;
        from = to + 1;
    }
    return {};
}

// The environment of this process with DISPLAY set to display.
std::vector<std::string> EnvironmentWith(const std::string& display)
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    return env;
}

// Starts the program with its output to /dev/null; keepFd stays open in it.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int keepFd = -1)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    (void)keepFd;  // opened without close-on-exec, so the program inherits it
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void StopProcess(pid_t& pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

// The standard output of a command line run by the shell (fixed texts only).
std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// Every "0x..." number of the text, in order.
std::vector<unsigned long> HexNumbers(const std::string& text)
{
    std::vector<unsigned long> numbers;
    for (std::size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at + 2))
        numbers.push_back(std::strtoul(text.c_str() + at, nullptr, 16));
    return numbers;
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen)
{
    const std::string server = FindProgram("Xvfb");
    if (server.empty() || FindProgram("xprop").empty() || FindProgram("xwininfo").empty()) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // Only the write end goes to the server, which writes its display number
    // there once it accepts clients.
    ::fcntl(fds[1], F_SETFD, 0);
    Server_ = Spawn({server, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen + "x24", "-nolisten",
                     "tcp", "-noreset"},
                    EnvironmentWith(""), fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Server_ > 0 && Clock::now() < deadline && number.find('\n') == std::string::npos) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char c[16];
        const ssize_t n = ::read(fds[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) {
        StopProcess(Server_);
        return;
    }
    Name_ = ":" + number;

    const std::string manager = FindProgram("openbox");
    if (manager.empty()) return;
    WindowManager_ = Spawn({manager, "--sm-disable"}, EnvironmentWith(Name_));
    // Ready once it has announced itself on the root window.
    const std::string check = "DISPLAY=" + Name_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    const auto ready = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < ready) {
        if (Output(check).find("window id") != std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    StopProcess(WindowManager_);
}

VirtualDisplay::~VirtualDisplay() { Stop(); }

void VirtualDisplay::Stop()
{
    StopProcess(WindowManager_);
    StopProcess(Server_);
}

std::vector<unsigned long> StackingOrder(bool windowManager)
{
    if (windowManager) {
        const std::string text = Output("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
        const std::size_t at = text.find('#');
        return at == std::string::npos ? std::vector<unsigned long>() : HexNumbers(text.substr(at));
    }
    // xwininfo lists the root's children from the top of the stack down.
    const std::string text = Output("xwininfo -root -children 2>/dev/null");
    const std::size_t at = text.find("children");
    if (at == std::string::npos) return {};
    std::vector<unsigned long> windows;
    std::size_t line = text.find('\n', at);
    while (line != std::string::npos) {
        const std::size_t next = text.find('\n', line + 1);
        const std::string row = text.substr(line + 1, next == std::string::npos ? std::string::npos : next - line - 1);
        const std::size_t hex = row.find("0x");
        if (hex != std::string::npos && row.find_first_not_of(' ') == hex)
            windows.push_back(std::strtoul(row.c_str() + hex, nullptr, 16));
        line = next;
    }
    return std::vector<unsigned long>(windows.rbegin(), windows.rend());
}

}  // namespace shown
