#pragma once
// A serial line for a benchmark's far end and the libmodbus RTU master that
// the station's round trip is measured against. Shared by the benchmark
// programs that compare the two; the libmodbus part (ModbusReference) is
// there only where libmodbus was found (STATION_BENCH_LIBMODBUS).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

#ifdef STATION_BENCH_LIBMODBUS
#include <modbus.h>

#include "bench/ProcessFigures.h"
#endif

namespace bench {

// The two ends of a serial line: the device path a serial stack opens and
// the file descriptor the responder serves. Either an openpty pair, or two
// pseudo-terminals linked by a socat process (each side then has a
// pseudo-terminal of its own, with socat copying between them).
class Line {
public:
    ~Line()
    {
        if (far_ >= 0) ::close(far_);
        if (near_ >= 0) ::close(near_);
        if (socat_ > 0) {
            ::kill(socat_, SIGTERM);
            ::waitpid(socat_, nullptr, 0);
        }
        if (!directory_.empty()) std::filesystem::remove_all(directory_);
    }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    Line() = default;

    bool OpenPty()
    {
        char name[256] = {};
        if (::openpty(&far_, &near_, name, nullptr, nullptr) != 0) return false;
        MakeRaw(far_);
        MakeRaw(near_);  // kept open so the line never hangs up between opens
        path_ = name;
        return true;
    }

    bool OpenSocat(const std::string& socat)
    {
        char pattern[] = "/tmp/bench_line_XXXXXX";
        if (!::mkdtemp(pattern)) return false;
        directory_ = pattern;
        path_ = directory_ + "/near";
        const std::string farPath = directory_ + "/far";
        const std::string nearArg = "pty,raw,echo=0,link=" + path_;
        const std::string farArg = "pty,raw,echo=0,link=" + farPath;
        const char* args[] = {socat.c_str(), nearArg.c_str(), farArg.c_str(), nullptr};
        if (::posix_spawn(&socat_, socat.c_str(), nullptr, nullptr, const_cast<char**>(args), environ) != 0) {
            socat_ = 0;
            return false;
        }
        for (int i = 0; i < 500 && !(std::filesystem::exists(path_) && std::filesystem::exists(farPath)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        far_ = ::open(farPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (far_ < 0) return false;
        MakeRaw(far_);
        return true;
    }

    const std::string& Path() const { return path_; }
    int Far() const { return far_; }

private:
    static void MakeRaw(int fd)
    {
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }

    int far_ = -1;
    int near_ = -1;
    pid_t socat_ = 0;
    std::string directory_;
    std::string path_;
};

// Serves the far end of a line on a thread of its own: collects bytes until
// complete(request) says a request is whole, then writes answer(request) in
// one write. The times of the last whole request and of its answer's write
// are kept for the caller.
class Responder {
public:
    using Complete = std::function<bool(const std::string&)>;
    using Answer = std::function<std::string(const std::string&)>;

    Responder(int fd, Complete complete, Answer answer)
        : fd_(fd), complete_(std::move(complete)), answer_(std::move(answer))
    {
        stopFd_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { Serve(); });
    }
    ~Responder()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof(one));
        thread_.join();
        ::close(stopFd_);
    }
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    using Clock = std::chrono::steady_clock;
    Clock::time_point RequestTime() const { return Clock::time_point(Clock::duration(requestAt_.load())); }
    Clock::time_point AnswerTime() const { return Clock::time_point(Clock::duration(answerAt_.load())); }

private:
    void Serve()
    {
        std::string request;
        char buffer[256];
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) {
                // Nobody has the near end open: wait a little for the next open.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
            if (n <= 0) continue;
            request.append(buffer, static_cast<std::size_t>(n));
            if (!complete_(request)) continue;
            requestAt_ = Clock::now().time_since_epoch().count();
            const std::string answer = answer_(request);
            request.clear();
            [[maybe_unused]] ssize_t w = ::write(fd_, answer.data(), answer.size());
            answerAt_ = Clock::now().time_since_epoch().count();
        }
    }

    int fd_;
    Complete complete_;
    Answer answer_;
    int stopFd_ = -1;
    std::atomic<Clock::rep> requestAt_{0};
    std::atomic<Clock::rep> answerAt_{0};
    std::thread thread_;
};

// The socat program on the PATH, empty when there is none.
inline std::string FindSocat()
{
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    for (std::size_t pos = 0; pos <= list.size();) {
        const std::size_t end = std::min(list.find(':', pos), list.size());
        const std::string candidate = list.substr(pos, end - pos) + "/socat";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        pos = end + 1;
    }
    return {};
}

// CRC of a Modbus RTU frame (polynomial 0xA001 reflected, start 0xFFFF),
// low byte first on the line.
inline std::uint16_t ModbusCrc(const std::string& bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

inline std::string WithModbusCrc(std::string bytes)
{
    const std::uint16_t crc = ModbusCrc(bytes);
    bytes += static_cast<char>(crc & 0xFF);
    bytes += static_cast<char>(crc >> 8);
    return bytes;
}

#ifdef STATION_BENCH_LIBMODBUS
// A libmodbus RTU master on a line of its own, whose far end a responder
// serves: a read request is 8 bytes, the answer carries four registers.
class ModbusReference {
public:
    ModbusReference() = default;
    ~ModbusReference()
    {
        responder_.reset();
        if (context_) {
            modbus_close(context_);
            modbus_free(context_);
        }
    }
    ModbusReference(const ModbusReference&) = delete;
    ModbusReference& operator=(const ModbusReference&) = delete;

    // Makes the line (socat-linked pseudo-terminals when socat is given, else
    // an openpty pair), starts the responder and connects the master; false
    // with a message on stderr when any of it fails.
    bool Open(const std::string& socat)
    {
        if (!(socat.empty() ? line_.OpenPty() : line_.OpenSocat(socat))) {
            std::fprintf(stderr, "cannot set up the reference's pseudo-terminals\n");
            return false;
        }
        responder_ = std::make_unique<Responder>(
            line_.Far(), [](const std::string& r) { return r.size() >= 8; },
            [](const std::string& r) {
                return WithModbusCrc(std::string(1, r[0]) + "\x03\x08" +
                                     std::string("\x00\x01\x00\x02\x00\x03\x00\x04", 8));
            });
        context_ = modbus_new_rtu(line_.Path().c_str(), 115200, 'N', 8, 1);
        if (!context_ || modbus_set_slave(context_, 1) != 0 || modbus_connect(context_) != 0) {
            std::fprintf(stderr, "libmodbus cannot open %s\n", line_.Path().c_str());
            return false;
        }
        return true;
    }

    // One RTU read of 4 holding registers, timed around the call; false when
    // it failed.
    bool Round(std::chrono::steady_clock::time_point& start, std::chrono::steady_clock::time_point& end)
    {
        std::uint16_t registers[4] = {};
        start = std::chrono::steady_clock::now();
        const int read = modbus_read_registers(context_, 0, 4, registers);
        end = std::chrono::steady_clock::now();
        return read == 4;
    }

    const Responder& Far() const { return *responder_; }

private:
    Line line_;
    std::unique_ptr<Responder> responder_;
    modbus_t* context_ = nullptr;
};

// libmodbus masters paced as a station polls: one thread per line, each with
// its ModbusReference, reading at a fixed rate (a poll at every period, none
// made up after a late one). The figures are the masters' own threads': the
// responders stand for the slaves and are left out, as the simulated slaves
// are from the station's.
class PacedModbusMasters {
public:
    struct Figures {
        long long answers = 0;
        double cpuSeconds = 0;
        long long waits = 0;  // the threads' waits that ended in a wake
    };

    PacedModbusMasters() = default;
    ~PacedModbusMasters() { Stop(); }
    PacedModbusMasters(const PacedModbusMasters&) = delete;
    PacedModbusMasters& operator=(const PacedModbusMasters&) = delete;

    // Opens the lines (openpty pairs) and starts the masters, on processor
    // cpu when it is not negative; false with a message on stderr when a line
    // cannot be made.
    bool Start(int lines, double pollsPerSecondPerLine, int cpu = -1)
    {
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / pollsPerSecondPerLine));
        for (int i = 0; i < lines; ++i) {
            auto master = std::make_unique<Master>();
            if (!master->reference.Open(std::string())) return false;
            masters_.push_back(std::move(master));
        }
        for (auto& master : masters_) {
            Master* m = master.get();
            m->thread = std::thread([this, m, period, cpu] {
                if (cpu >= 0) benchsupport::PinToProcessor(0, cpu);
                Run(*m, period);
            });
        }
        return true;
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& master : masters_)
            if (master->thread.joinable()) master->thread.join();
        masters_.clear();
    }

    // The masters' figures so far, read from their threads' task folders.
    Figures Read() const
    {
        Figures f;
        for (const auto& master : masters_) {
            f.answers += master->answers.load();
            const std::filesystem::path task = "/proc/self/task/" + std::to_string(master->tid.load());
            f.cpuSeconds += std::max(0.0, benchsupport::TaskCpuSeconds(task));
            f.waits += benchsupport::TaskThreadSwitches(task).waits;
        }
        return f;
    }

private:
    struct Master {
        ModbusReference reference;
        std::thread thread;
        std::atomic<long long> answers{0};
        std::atomic<long> tid{0};
    };

    void Run(Master& m, std::chrono::steady_clock::duration period)
    {
        m.tid = static_cast<long>(::gettid());
        auto next = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            next += period;
            const auto now = std::chrono::steady_clock::now();
            if (next < now) next = now;  // late: the next poll goes now, none made up
            if (wake_.wait_until(lock, next, [this] { return stop_; })) break;
            lock.unlock();
            std::chrono::steady_clock::time_point start, end;
            if (m.reference.Round(start, end)) ++m.answers;
            lock.lock();
        }
    }

    std::vector<std::unique_ptr<Master>> masters_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};
#endif

}  // namespace bench
