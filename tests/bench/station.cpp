// Benchmark: the station program as an operator runs it, with the simulated
// slaves in processes of their own (the simslave program, one per line).
//
// It prepares, in a temporary program directory of its own, the workspaces
// through the main window's own workspace save and a Settings.dat that loads
// one of them at start, then starts the station executable on each and reads
// the station process's figures from /proc:
//   - 126 slave windows in Manual mode: the workspace load time, the resident
//     memory per window (against a station with an empty workspace) and the
//     idle CPU;
//   - one window in Auto mode, 8 lines x 15 windows in Auto mode, and the same
//     with one authenticated peer station (this program's own) linked to it,
//     which mirrors the slaves one peer may hold (half of the window places)
//     and is sent the updates of all: CPU per answered poll and polls per second against what the
//     lines allow (each Auto window asks once per Auto period), and the
//     waits of the station's threads that ended in a wake per answered poll.
// The workspace load time is the time between the two debug copies the
// station writes when the flag file is present: the workspace's, as soon as
// it was read, and the settings', right after the load; that workspace opens
// no port (an opening shows the operator's "Connecting..." delay). An answered poll is a
// complete answer a simulated slave sent. Close All Slaves is timed in this
// program's own main window (the menu item, 126 windows), which wrote the
// workspaces.
//
// Where libmodbus was found, each poll run also runs libmodbus RTU masters in
// this program, one per line the station polls on a pseudo-terminal of its
// own, paced to the station's polls a second, and prints their CPU and
// thread wakes per answered poll over the same seconds (the masters' threads
// only: their far ends stand for the slaves, as the simslave processes do).
//
// Usage: bench_station [seconds per run] [--x11] [--in-process] [--cpu N]   (default 10 s)
//   --cpu N: the station and the libmodbus masters run on processor N, this
//   program's other threads, the lines and the peer elsewhere.
//   --x11: the station runs on the display of the environment (start the
//   benchmark under xvfb-run -a); otherwise it runs offscreen.
//   --in-process: only the figures of this program's own main window.
//   --runs load,auto1,auto120,peer: only those runs (all by default), so that
//   two builds' figures can be taken turn about within minutes.
//   --hold auto1|auto120|peer|idle126: starts the station on that run's
//   workspace (peer: auto120 with the peer station), prints its process id
//   and keeps it running until this program is stopped, for a profiler.
#include <malloc.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchWorkspace.h"
#include "bench/ProcessFigures.h"
#include "bench/ReferenceLine.h"
#include "app/Slave.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "mainwindow/Main.h"
#include "pronet/ProNetStations.h"
#include "support/ScriptedDialogs.h"
#include "support/StationProgram.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using benchsupport::ResidentKb;

namespace {

constexpr int kLines = 8;
constexpr int kSlavesPerLine = 15;
constexpr int kAutoWindows = kLines * kSlavesPerLine;
constexpr int kLoadWindows = 126;
// The flag file that makes the station leave debug copies of what it loads and saves.
constexpr const char* kDebugFlagFile = "Kestrovia_PC_Pro.cpp";
const char* const kProgramId = "B0B0";

// The station process's CPU seconds from the tick counts of /proc/<pid>/stat
// (user and system).
double ProcessTickSeconds(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields after the name start with the state (field 3); utime is 14, stime 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The station process's CPU seconds, all threads, to the nanosecond: the time
// each thread spent on a processor (schedstat), so that the 40 ms a quiet
// station spends in ten seconds is not read in 10 ms ticks. A thread that ends
// (a pool thread expires after 30 idle seconds) leaves the task list; the time
// it had when last read here still counts, so that a difference of two reads
// does not go below zero. Falls back to the tick counts.
double ProcessCpuSeconds(qint64 pid)
{
    static std::map<std::pair<qint64, std::string>, double> lastSeen;
    std::error_code ec;
    bool found = false;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const double seconds = benchsupport::TaskCpuSeconds(task.path());
        if (seconds >= 0) {
            lastSeen[{pid, task.path().filename().string()}] = seconds;
            found = true;
        }
    }
    if (!found) return ProcessTickSeconds(pid);
    double total = 0;
    for (auto it = lastSeen.lower_bound({pid, std::string()}); it != lastSeen.end() && it->first.first == pid; ++it)
        total += it->second;
    return total;
}

// This thread's CPU seconds: the in-process figures do not count the time
// other processes of a busy machine take.
double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One simslave process playing a line with its slaves.
class SimLine {
public:
    SimLine(const fs::path& bin, const fs::path& programDirectory, int port, const std::vector<int>& addresses)
    {
        QStringList arguments{QString::fromStdString(programDirectory.string()), "--port", QString::number(port)};
        for (int a : addresses) arguments << "--slave" << QString("%1:1").arg(a);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QString::fromStdString((bin / "simslave").string()), arguments);
        Ready = process_.waitForStarted(5000) && ReadUntil("running");
    }
    ~SimLine()
    {
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
    }
    // The complete answers sent so far; -1 when the line does not tell.
    long long Answers()
    {
        process_.readAll();
        ::kill(static_cast<pid_t>(process_.processId()), SIGUSR1);
        std::string line;
        if (!ReadUntil("answers", &line)) return -1;
        return std::atoll(line.substr(line.rfind(' ') + 1).c_str());
    }
    bool Ready = false;

private:
    bool ReadUntil(const std::string& word, std::string* found = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 5000) {
            while (process_.canReadLine()) {
                const std::string line = process_.readLine().trimmed().toStdString();
                if (line.find(word) != std::string::npos) {
                    if (found) *found = line;
                    return true;
                }
            }
            process_.waitForReadyRead(100);
        }
        return false;
    }
    QProcess process_;
};

struct Options {
    int seconds = 10;
    bool x11 = false;
    bool inProcessOnly = false;
    std::string hold;
    std::string runs = "load,auto1,auto120,peer";
    int cpu = -1;  // the processor of the station and the libmodbus masters
};

class Bench {
public:
    Bench(const Options& options, const fs::path& bin) : options_(options), bin_(bin), program_(bin, "station_bench")
    {
    }

    bool Prepare()
    {
        if (!program_.Ready) {
            std::fprintf(stderr, "the station program %s is not built\n", (bin_ / "KestroviaPCPro").c_str());
            return false;
        }
        std::ofstream(program_.Path / kDebugFlagFile) << "";
        fs::create_directories(program_.Path / "_saves");
        // Window i polls on line i % 8 the slave at address i + 1.
        for (int line = 0; line < kLines; ++line) {
            std::vector<int> addresses;
            for (int a = line + 1; a <= kLoadWindows; a += kLines) addresses.push_back(a);
            lines_.push_back(std::make_unique<SimLine>(bin_, program_.Path, line + 1, addresses));
            if (!lines_.back()->Ready) {
                std::fprintf(stderr, "simslave for COM%d did not start\n", line + 1);
                return false;
            }
        }
        author_ = std::make_unique<pronettest::Station>(kProgramId, "127.0.0.3", 0);
        return WriteWorkspaces();
    }

    void Run()
    {
        std::printf("station program in %s, %s, %d s per run\n", program_.Path.c_str(),
                    options_.x11 ? "on the display" : "offscreen", options_.seconds);
        std::printf("Close All Slaves, %d windows (this program's main window): %.3f s, %.3f s CPU\n", kLoadWindows,
                    closeAll_.seconds, closeAll_.cpuSeconds);
        std::printf("workspace load, %d windows (this program's main window): %.3f s, %.3f s CPU\n", kLoadWindows,
                    inProcessLoad_.seconds, inProcessLoad_.cpuSeconds);
        std::printf("heap per new slave window (this program's main window): %.0f KB\n", heapPerWindowKb_);
        if (options_.inProcessOnly) return;
        if (!options_.hold.empty()) {
            Hold();
            return;
        }

        const auto runs = [this](const char* name) {
            return ("," + options_.runs + ",").find(std::string(",") + name + ",") != std::string::npos;
        };
        if (runs("load")) LoadRuns();
        if (runs("auto1")) PollRun("one window in Auto mode", "auto1", 1, false);
        if (runs("auto120")) PollRun("8 lines x 15 windows in Auto mode", "auto120", kAutoWindows, false);
        const std::string peerTitle =
            "the same, one peer mirroring " + std::to_string(PeerMirrorsHeld()) + " slaves, sent every update";
        if (runs("peer")) PollRun(peerTitle.c_str(), "auto120", kAutoWindows, true);
    }

private:
    // Load time, memory and idle CPU of the Manual-mode workspaces.
    void LoadRuns()
    {
        long emptyKb = 0;
        {
            Station station(*this, Workspace("empty"), false);
            if (station.Started()) emptyKb = ResidentKb(station.Pid());
        }
        {
            Station station(*this, Workspace("manual126"), false);
            if (station.Started()) {
                std::printf("workspace load, %d windows: %.3f s\n", kLoadWindows, station.LoadSeconds());
                const long kb = ResidentKb(station.Pid());
                std::printf("resident memory: %.1f MB empty, %.1f MB with %d windows, %.2f MB per window\n",
                            emptyKb / 1024.0, kb / 1024.0, kLoadWindows,
                            static_cast<double>(kb - emptyKb) / 1024.0 / kLoadWindows);
            }
        }
        {
            Station station(*this, Workspace("idle126"), false);
            if (station.Started())
                std::printf("idle CPU, %d windows in Manual mode on 8 open lines: %.2f %%\n", kLoadWindows,
                            station.Measure().CpuPercent());
        }
    }

    struct Figures {
        double cpuSeconds = 0;
        long long answers = 0;
        double seconds = 0;
        long long waits = 0;  // thread waits that ended in a wake
        double CpuPercent() const { return 100.0 * cpuSeconds / seconds; }
        double MicrosecondsPerPoll() const { return answers > 0 ? 1e6 * cpuSeconds / answers : 0; }
        double PollsPerSecond() const { return seconds > 0 ? static_cast<double>(answers) / seconds : 0; }
        double WakesPerPoll() const
        {
            return answers > 0 ? static_cast<double>(waits) / static_cast<double>(answers) : 0.0;
        }
        // The station's threads by name over the measured seconds.
        std::map<std::string, benchsupport::ThreadGroupFigures> threads;
    };

    // The paced libmodbus masters of a run, where libmodbus was found: as
    // many lines as the station polls, each at the rate of its windows.
    struct Reference {
#ifdef STATION_BENCH_LIBMODBUS
        bench::PacedModbusMasters masters;
        Figures Read() const
        {
            const bench::PacedModbusMasters::Figures m = masters.Read();
            Figures f;
            f.cpuSeconds = m.cpuSeconds;
            f.answers = m.answers;
            f.waits = m.waits;
            return f;
        }
#else
        Figures Read() const { return {}; }
#endif
        Figures figures;  // of the last measure
    };

    // One start of the station program on a workspace that loads at start.
    class Station {
    public:
        Station(Bench& bench, const std::string& workspace, bool serve) : bench_(bench), workspace_(workspace)
        {
            const fs::path saves = bench.program_.Path / "_saves";
            std::error_code ec;
            fs::remove_all(saves, ec);
            fs::create_directories(saves, ec);
            fs::remove(workspace + ".load.xml", ec);
            bench.WriteSettings(workspace, serve);

            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("STATION_BIND_ADDRESS", "127.0.0.1");
            if (bench.options_.x11)
                environment.remove("QT_QPA_PLATFORM");
            else
                environment.insert("QT_QPA_PLATFORM", "offscreen");
            process_.setProcessEnvironment(environment);
            process_.setWorkingDirectory(QString::fromStdString(bench.program_.Path.string()));
            process_.setProcessChannelMode(QProcess::ForwardedChannels);
            process_.start(QString::fromStdString(bench.program_.Executable().string()), {});
            const fs::path loaded = saves / "Settings.save.xml";
            started_ = process_.waitForStarted(5000);
            // Its threads, made from now on, inherit the processor.
            if (started_ && bench.options_.cpu >= 0) benchsupport::PinToProcessor(Pid(), bench.options_.cpu);
            started_ = started_ &&
                       testsupport::WaitFor([&] { return fs::exists(loaded, ec); }, 60s);
            if (!started_) {
                std::fprintf(stderr, "the station did not load %s\n", workspace.c_str());
                return;
            }
            loadSeconds_ = std::chrono::duration<double>(fs::last_write_time(loaded, ec) -
                                                         fs::last_write_time(workspace + ".load.xml", ec))
                               .count();
            testsupport::ProcessEventsFor(2s);  // settle: the first polls, the first paints
            // Then until the station's CPU per second is steady (the work of
            // its start, such as late frames of the first answers, is over).
            double previous = -1;
            for (int second = 0; second < 15; ++second) {
                const double c0 = ProcessCpuSeconds(Pid());
                testsupport::ProcessEventsFor(1s);
                const double used = ProcessCpuSeconds(Pid()) - c0;
                if (previous >= 0 && std::abs(used - previous) <= 0.15 * previous + 0.002) break;
                previous = used;
            }
        }
        ~Station()
        {
            process_.terminate();
            if (!process_.waitForFinished(5000)) process_.kill();
            process_.waitForFinished(5000);
        }
        bool Started() const { return started_; }
        qint64 Pid() const { return process_.processId(); }
        double LoadSeconds() const { return loadSeconds_; }

        // The station's figures over the measured seconds; a reference,
        // when given, is read at the same moments.
        Figures Measure(Reference* reference = nullptr)
        {
            Figures f;
            const Figures reference0 = reference ? reference->Read() : Figures{};
            const double cpu0 = ProcessCpuSeconds(Pid());
            const long long waits0 = benchsupport::ProcessThreadSwitches(Pid()).waits;
            const auto threads0 = benchsupport::ProcessThreadsByName(Pid());
            const long long answers0 = bench_.Answers();
            QElapsedTimer timer;
            timer.start();
            testsupport::ProcessEventsFor(std::chrono::seconds(bench_.options_.seconds));
            f.cpuSeconds = ProcessCpuSeconds(Pid()) - cpu0;
            f.waits = benchsupport::ProcessThreadSwitches(Pid()).waits - waits0;
            f.threads = benchsupport::ProcessThreadsByName(Pid());
            for (auto& [name, group] : f.threads) {
                const auto before = threads0.find(name);
                if (before == threads0.end()) continue;
                group.cpuSeconds -= before->second.cpuSeconds;
                group.waits -= before->second.waits;
            }
            f.answers = bench_.Answers() - answers0;
            f.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            if (reference) {
                const Figures reference1 = reference->Read();
                Figures& r = reference->figures;
                r.cpuSeconds = reference1.cpuSeconds - reference0.cpuSeconds;
                r.answers = reference1.answers - reference0.answers;
                r.seconds = f.seconds;
                r.waits = reference1.waits - reference0.waits;
            }
            return f;
        }

    private:
        Bench& bench_;
        std::string workspace_;
        QProcess process_;
        bool started_ = false;
        double loadSeconds_ = 0;
    };

    // The mirrors one peer may hold of the Auto windows: its mirrors take at
    // most half of the window places (the station still sends it the
    // updates of every window, which it drops for the windows it does not
    // mirror).
    static int PeerMirrorsHeld()
    {
        int held = 0;
        while (held < kAutoWindows && TMainForm::MirrorPlaceFree(held, 0, MaxSlaveCount)) ++held;
        return held;
    }

    // The peer station: it logs in to the station and waits until it mirrors
    // what it may, as long as a minute brings at least one more mirror.
    std::unique_ptr<pronettest::Station> StartMirror()
    {
        auto mirror = std::make_unique<pronettest::Station>("P0P0", "127.0.0.2", networkPort_);
        mirror->Listen();
        mirror->ConnectTo(std::string("127.0.0.1"));
        const int held = PeerMirrorsHeld();
        auto count = [&] { return static_cast<int>(mirror->Mirrors().size()); };
        for (int before = -1; count() > before && count() < held;) {
            before = count();
            testsupport::WaitFor([&] { return count() == held; }, 60s);
        }
        return mirror;
    }

    void PollRun(const char* title, const std::string& name, int windows, bool peer)
    {
        Station station(*this, Workspace(name), peer);
        if (!station.Started()) return;
        std::unique_ptr<pronettest::Station> mirror;
        if (peer) {
            mirror = StartMirror();
            if (static_cast<int>(mirror->Mirrors().size()) != PeerMirrorsHeld()) {
                std::printf("%s: the peer mirrors %zu of the %d slaves it may\n", title, mirror->Mirrors().size(),
                            PeerMirrorsHeld());
                return;
            }
            testsupport::ProcessEventsFor(2s);
        }
        const double most = windows * 1000.0 / TSlavePoller::AutoPeriod;
        const int lines = std::min(windows, kLines);
        std::unique_ptr<Reference> reference;
#ifdef STATION_BENCH_LIBMODBUS
        reference = std::make_unique<Reference>();
        if (!reference->masters.Start(lines, most / lines, options_.cpu)) reference.reset();
        testsupport::ProcessEventsFor(1s);
#endif
        const Figures f = station.Measure(reference.get());
        std::printf("%s: %.1f us CPU per answered poll, %.1f polls/s of the %.0f the lines allow, %.1f %% CPU, "
                    "%.1f thread wakes per answered poll\n",
                    title, f.MicrosecondsPerPoll(), f.PollsPerSecond(), most, f.CpuPercent(), f.WakesPerPoll());
        if (f.answers > 0) {
            std::printf("  per answered poll, by thread:");
            for (const auto& [name, group] : f.threads)
                if (group.cpuSeconds > 0)
                    std::printf(" %s %.1f us, %.2f wakes;", name.c_str(), 1e6 * group.cpuSeconds / f.answers,
                                static_cast<double>(group.waits) / static_cast<double>(f.answers));
            std::printf("\n");
        }
        if (reference) {
            const Figures& r = reference->figures;
            std::printf("  libmodbus paced the same on %d line(s) of its own, in the same seconds: %.1f us CPU per "
                        "answered poll, %.1f polls/s, %.1f thread wakes per answered poll; the station %.2fx its "
                        "CPU per poll\n",
                        lines, r.MicrosecondsPerPoll(), r.PollsPerSecond(), r.WakesPerPoll(),
                        r.MicrosecondsPerPoll() > 0 ? f.MicrosecondsPerPoll() / r.MicrosecondsPerPoll() : 0.0);
        }
        if (mirror && static_cast<int>(mirror->Mirrors().size()) != PeerMirrorsHeld())
            std::printf("%s: the peer lost mirrors (%zu of %d left)\n", title, mirror->Mirrors().size(),
                        PeerMirrorsHeld());
    }

    // Keeps one run's station (and its peer) running until this program is stopped.
    void Hold()
    {
        const bool peer = options_.hold == "peer";
        Station station(*this, Workspace(peer ? "auto120" : options_.hold), peer);
        if (!station.Started()) return;
        std::unique_ptr<pronettest::Station> mirror;
        if (peer) mirror = StartMirror();
        std::printf("holding station pid %lld\n", static_cast<long long>(station.Pid()));
        std::fflush(stdout);
        // Stopped by a signal, the benchmark still ends the station and the simulated lines.
        static volatile std::sig_atomic_t stop = 0;
        std::signal(SIGINT, [](int) { stop = 1; });
        std::signal(SIGTERM, [](int) { stop = 1; });
        while (!stop) testsupport::ProcessEventsFor(200ms);
    }

    long long Answers()
    {
        long long total = 0;
        for (auto& line : lines_) total += std::max(0LL, line->Answers());
        return total;
    }

    std::string Workspace(const std::string& name) const { return (program_.Path / (name + ".vwp")).string(); }

    // Settings.dat: the workspace loads at start (the last run did not end
    // through the close, so ENABLED alone decides), and the server opens at
    // start on the benchmark's port.
    void WriteSettings(const std::string& workspace, bool serve)
    {
        if (networkPort_ == 0) networkPort_ = pronettest::FreePort();
        author_->Form->SettingsLoader.SaveToFile((program_.Path / "Settings.dat").string(),
                                                 testsupport::AutoStartSettings(workspace, networkPort_, serve));
    }

    // Saves the author's windows as a workspace on COM1 to COM8, of which the
    // first openPorts open at start (each opening shows the operator the
    // "Connecting..." delay, which the load figure leaves out).
    bool SaveWorkspace(const std::string& name, int openPorts)
    {
        return benchsupport::SaveWorkspaceOnLines(*author_->Form, Workspace(name), static_cast<std::uint32_t>(openPorts));
    }

    static void CloseSilently(TMDIChild* child)
    {
        child->CloseSilently = true;
        TMainForm::OuterWindow(child)->close();
    }

    void CloseAll(TMainForm& form)
    {
        testsupport::Dialogs().QueueAnswer(true);
        form.MenuItemClicked("MenuItem13");
        testsupport::WaitFor([&] { return form.SlaveWindows().empty(); }, 30s);
        // A closed window deletes itself later, from the event loop; this
        // program runs none, so the deletions are sent here and counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool WriteWorkspaces()
    {
        TMainForm& form = *author_->Form;
        if (!SaveWorkspace("empty", 0)) return false;
        const std::size_t heap = ::mallinfo2().uordblks;
        for (int i = 0; i < kLoadWindows; ++i) {
            TMDIChild* child = form.CreateSlave(1);
            if (!child || child->Poller.SlaveAddress != static_cast<std::uint32_t>(i + 1)) {
                std::fprintf(stderr, "window %d was not made at address %d\n", i + 1, i + 1);
                return false;
            }
            child->SetConnectionType(static_cast<std::uint8_t>(i % kLines));
        }
        testsupport::ProcessEventsFor(500ms);  // the first show of every window
        heapPerWindowKb_ = static_cast<double>(::mallinfo2().uordblks - heap) / 1024.0 / kLoadWindows;
        if (!SaveWorkspace("manual126", 0) || !SaveWorkspace("idle126", kLines)) return false;

        QElapsedTimer timer;
        timer.start();
        double cpu = ThreadCpuSeconds();
        CloseAll(form);
        closeAll_ = {static_cast<double>(timer.nsecsElapsed()) / 1e9, ThreadCpuSeconds() - cpu};

        timer.restart();
        cpu = ThreadCpuSeconds();
        form.LoadWorkspace(Workspace("manual126"), false);
        inProcessLoad_ = {static_cast<double>(timer.nsecsElapsed()) / 1e9, ThreadCpuSeconds() - cpu};
        if (static_cast<int>(form.SlaveWindows().size()) != kLoadWindows) {
            std::fprintf(stderr, "the workspace loaded %zu windows\n", form.SlaveWindows().size());
            return false;
        }
        for (TMDIChild* child : form.SlaveWindows()) {
            if (child->Poller.SlaveAddress > static_cast<std::uint32_t>(kAutoWindows))
                CloseSilently(child);
            else
                child->SetUpdateMode(TSlavePoller::ModeAuto);
        }
        testsupport::WaitFor([&] { return static_cast<int>(form.SlaveWindows().size()) == kAutoWindows; }, 30s);
        if (!SaveWorkspace("auto120", kLines)) return false;
        for (TMDIChild* child : form.SlaveWindows())
            if (child->Poller.SlaveAddress != 1) CloseSilently(child);
        testsupport::WaitFor([&] { return form.SlaveWindows().size() == 1; }, 30s);
        if (!SaveWorkspace("auto1", 1)) return false;
        CloseAll(form);
        return true;
    }

    Options options_;
    fs::path bin_;
    testsupport::StationProgram program_;
    std::vector<std::unique_ptr<SimLine>> lines_;
    std::unique_ptr<pronettest::Station> author_;
    std::uint16_t networkPort_ = 0;
    // Wall and CPU seconds of the main thread.
    struct Timed {
        double seconds = 0;
        double cpuSeconds = 0;
    };
    Timed closeAll_;
    Timed inProcessLoad_;
    double heapPerWindowKb_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--x11")
            options.x11 = true;
        else if (a == "--in-process")
            options.inProcessOnly = true;
        else if (a == "--hold" && i + 1 < argc)
            options.hold = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            options.runs = argv[++i];
        else if (a == "--cpu" && i + 1 < argc)
            options.cpu = std::atoi(argv[++i]);
        else
            options.seconds = std::max(1, std::atoi(a.c_str()));
    }
    // This program, the simulated lines and the peer keep off the station's processor.
    if (options.cpu >= 0) benchsupport::KeepOffProcessor(options.cpu);
    QApplication app(argc, argv);
    testsupport::InstallScriptedDialogs();
    Bench bench(options, QCoreApplication::applicationDirPath().toStdString());
    if (!bench.Prepare()) return 1;
    bench.Run();
    return 0;
}
