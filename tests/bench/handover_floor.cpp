// Benchmark: the least CPU an answered poll can cost on this machine, for the
// thread shape the station uses and for lighter ones, without any of the
// station's own work. It tells what part of the station's CPU per poll is the
// system's price for waking threads and moving bytes through a terminal.
//
// Each line is a pseudo-terminal pair; the far ends answer a 15-byte request
// with a 32-byte answer in one write, from a separate process (so its CPU is
// not counted). Shapes:
//   threads  per line a worker (mailbox on a mutex and condition variable,
//            writes the request, waits for the answer) and a reader (polls the
//            line and an eventfd, reads, wakes the worker); the worker hands
//            the answer to the main loop through an eventfd; the main loop
//            gives the next job when the line is due. The station's shape.
//   direct   the same threads, but the reader hands the answer to the main
//            loop itself and the worker only writes.
//   single   one thread writes, polls every line and reads.
// Scenarios: 8 lines polled 60 times a second each (8 ports x 15 slaves at
// 4 polls a second) and one line polled 4 times a second (one window).
// Printed: answered polls per second and the process's CPU per answered poll.
//
// Usage: bench_handover_floor [seconds]   (default 10 per shape and scenario)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kRequest[] = "\x02" "0A0003GET4656\x03";
constexpr char kAnswer[] = "\x02" "0A006\x03\x02" "0A00FFF0ASET0000000412F\x03";
constexpr size_t kRequestSize = sizeof kRequest - 1;
constexpr size_t kAnswerSize = sizeof kAnswer - 1;

enum class Shape { Threads, Direct, Single };

void MakeRaw(int fd)
{
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

double ProcessCpuMicros()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

// Far ends in a child process: one thread per line answers each whole request.
pid_t StartFarEnds(const std::vector<int>& ends)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    std::vector<std::thread> threads;
    for (int fd : ends) {
        threads.emplace_back([fd] {
            char buffer[256];
            size_t got = 0;
            for (;;) {
                pollfd p{fd, POLLIN, 0};
                poll(&p, 1, -1);
                const ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    continue;
                got += size_t(n);
                if (got >= kRequestSize) {
                    got = 0;
                    (void)!write(fd, kAnswer, kAnswerSize);
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    _exit(0);
}

struct Line {
    int fd = -1;
    int index = 0;
    int stopFd = eventfd(0, EFD_NONBLOCK);
    std::mutex mutex;
    std::condition_variable wake;
    bool job = false;
    bool answered = false;
    bool stop = false;
    std::thread worker;
    std::thread reader;
};

// The main loop's inbox: lines whose answer arrived.
struct Inbox {
    int fd = eventfd(0, EFD_NONBLOCK);
    std::mutex mutex;
    std::vector<int> done;
    void Post(int line)
    {
        {
            std::lock_guard lock(mutex);
            done.push_back(line);
        }
        const uint64_t one = 1;
        (void)!write(fd, &one, sizeof one);
    }
};

int TimeoutMillis(const std::vector<Clock::time_point>& due, Clock::time_point now)
{
    int timeout = -1;
    for (const auto& d : due) {
        if (d == Clock::time_point::max())
            continue;
        const long micros = std::chrono::duration_cast<std::chrono::microseconds>(d - now).count();
        const int ms = int(std::max<long>(0, (micros + 999) / 1000));
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    return timeout;
}

struct Result {
    long polls = 0;
    double seconds = 0;
    double cpuMicros = 0;
};

Result RunThreaded(Shape shape, const std::vector<int>& fds, std::chrono::microseconds interval, double seconds)
{
    Inbox inbox;
    std::vector<Line*> lines;
    for (size_t i = 0; i < fds.size(); ++i) {
        auto* line = new Line;
        line->fd = fds[i];
        line->index = int(i);
        lines.push_back(line);
    }
    for (Line* line : lines) {
        line->worker = std::thread([line, shape, &inbox] {
            for (;;) {
                {
                    std::unique_lock lock(line->mutex);
                    line->wake.wait(lock, [&] { return line->job || line->stop; });
                    if (line->stop)
                        return;
                    line->job = false;
                }
                (void)!write(line->fd, kRequest, kRequestSize);
                if (shape == Shape::Direct)
                    continue;
                {
                    std::unique_lock lock(line->mutex);
                    line->wake.wait_for(lock, std::chrono::milliseconds(500),
                                        [&] { return line->answered || line->stop; });
                    line->answered = false;
                }
                inbox.Post(line->index);
            }
        });
        line->reader = std::thread([line, shape, &inbox] {
            char buffer[1024];
            size_t got = 0;
            for (;;) {
                pollfd p[2] = {{line->stopFd, POLLIN, 0}, {line->fd, POLLIN, 0}};
                poll(p, 2, -1);
                if (p[0].revents)
                    return;
                const ssize_t n = read(line->fd, buffer, sizeof buffer);
                if (n <= 0)
                    continue;
                got += size_t(n);
                if (got < kAnswerSize)
                    continue;
                got = 0;
                if (shape == Shape::Direct) {
                    inbox.Post(line->index);
                } else {
                    {
                        std::lock_guard lock(line->mutex);
                        line->answered = true;
                    }
                    line->wake.notify_all();
                }
            }
        });
    }
    auto give = [&](int i) {
        {
            std::lock_guard lock(lines[size_t(i)]->mutex);
            lines[size_t(i)]->job = true;
        }
        lines[size_t(i)]->wake.notify_all();
    };
    std::vector<Clock::time_point> due(lines.size(), Clock::time_point::max());
    for (size_t i = 0; i < lines.size(); ++i)
        give(int(i));
    Result result;
    const double cpu0 = ProcessCpuMicros();
    const auto start = Clock::now();
    for (;;) {
        pollfd p{inbox.fd, POLLIN, 0};
        if (poll(&p, 1, TimeoutMillis(due, Clock::now())) > 0) {
            uint64_t count = 0;
            (void)!read(inbox.fd, &count, sizeof count);
            std::vector<int> done;
            {
                std::lock_guard lock(inbox.mutex);
                done.swap(inbox.done);
            }
            for (int i : done) {
                ++result.polls;
                due[size_t(i)] = Clock::now() + interval;
            }
        }
        const auto now = Clock::now();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (due[i] <= now) {
                due[i] = Clock::time_point::max();
                give(int(i));
            }
        }
        if (now - start >= std::chrono::duration<double>(seconds))
            break;
    }
    result.cpuMicros = ProcessCpuMicros() - cpu0;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (Line* line : lines) {
        {
            std::lock_guard lock(line->mutex);
            line->stop = true;
        }
        line->wake.notify_all();
        const uint64_t one = 1;
        (void)!write(line->stopFd, &one, sizeof one);
        line->worker.join();
        line->reader.join();
        close(line->stopFd);
        delete line;
    }
    close(inbox.fd);
    return result;
}

Result RunSingle(const std::vector<int>& fds, std::chrono::microseconds interval, double seconds)
{
    const size_t count = fds.size();
    std::vector<Clock::time_point> due(count, Clock::now());
    std::vector<size_t> got(count, 0);
    std::vector<bool> waiting(count, false);
    std::vector<pollfd> polled(count);
    Result result;
    const double cpu0 = ProcessCpuMicros();
    const auto start = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        std::vector<Clock::time_point> pending(count, Clock::time_point::max());
        for (size_t i = 0; i < count; ++i) {
            if (waiting[i])
                continue;
            if (due[i] <= now) {
                (void)!write(fds[i], kRequest, kRequestSize);
                waiting[i] = true;
            } else {
                pending[i] = due[i];
            }
        }
        for (size_t i = 0; i < count; ++i)
            polled[i] = {fds[i], POLLIN, 0};
        poll(polled.data(), nfds_t(count), TimeoutMillis(pending, now));
        for (size_t i = 0; i < count; ++i) {
            if (!polled[i].revents)
                continue;
            char buffer[1024];
            const ssize_t n = read(fds[i], buffer, sizeof buffer);
            if (n <= 0)
                continue;
            got[i] += size_t(n);
            if (got[i] >= kAnswerSize) {
                got[i] = 0;
                waiting[i] = false;
                ++result.polls;
                due[i] = Clock::now() + interval;
            }
        }
        if (Clock::now() - start >= std::chrono::duration<double>(seconds))
            break;
    }
    result.cpuMicros = ProcessCpuMicros() - cpu0;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
}

Result Run(Shape shape, int lineCount, std::chrono::microseconds interval, double seconds)
{
    std::vector<int> near, far;
    for (int i = 0; i < lineCount; ++i) {
        int master = -1, slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
        MakeRaw(master);
        MakeRaw(slave);
        near.push_back(master);
        far.push_back(slave);
    }
    const pid_t farEnds = StartFarEnds(far);
    const Result result = shape == Shape::Single ? RunSingle(near, interval, seconds)
                                                 : RunThreaded(shape, near, interval, seconds);
    kill(farEnds, SIGKILL);
    waitpid(farEnds, nullptr, 0);
    for (int fd : near)
        close(fd);
    for (int fd : far)
        close(fd);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    struct Scenario {
        const char* name;
        int lines;
        std::chrono::microseconds interval;
    };
    const Scenario scenarios[] = {
        {"8 lines x 60 polls/s", 8, std::chrono::microseconds(16667)},
        {"1 line x 4 polls/s", 1, std::chrono::microseconds(250000)},
    };
    const std::pair<Shape, const char*> shapes[] = {
        {Shape::Threads, "threads (the station's shape)"},
        {Shape::Direct, "direct (reader hands the answer over)"},
        {Shape::Single, "single thread"},
    };
    std::printf("%-24s %-40s %10s %14s\n", "scenario", "shape", "polls/s", "CPU per poll");
    for (const auto& scenario : scenarios) {
        for (const auto& [shape, name] : shapes) {
            const Result r = Run(shape, scenario.lines, scenario.interval, seconds);
            std::printf("%-24s %-40s %10.1f %11.1f us\n", scenario.name, name, r.polls / r.seconds,
                        r.polls ? r.cpuMicros / double(r.polls) : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
