// Benchmark: mirroring between real station programs, each its own process
// on its own loopback address (127.0.0.1 the owner, 127.0.0.2 and on the
// mirroring stations), with the simulated slaves in processes of their own.
//
// The owner polls 120 windows in Auto mode on 8 simulated lines at the lines'
// rate: on each line one Varix 100 gives a new value of its first analog
// input at every answer (simslave --vary), 14 Nubra 100 give the same values
// at every answer. The owner runs alone first, then 1 and then 8 mirroring
// stations (or the counts given), with no slave of their own, link to it: this program logs in to each as a station would and hands it a
// server list naming the owner, so each links to the owner (and to the
// others) by itself, as stations of a site do. Every station streams its
// value log to a file (its workspace says so). For each run it prints:
//   - each station's CPU (share of one core, all threads, from /proc);
//   - the owner's CPU per answer against its figure without peers;
//   - the polls the owner had answered (the simulators count them), the
//     owner's CPU per answer and each mirror's, and their ratio;
//   - for every mirroring station, comparing its value log with the owner's
//     over the measured seconds: values the owner logged that the mirror
//     never showed (lost), values it showed twice (repeated), values it showed
//     after a later one (out of order), and the lateness of its updates: the
//     log's time stamps have whole seconds, so a value's lateness is the
//     difference of the two stamps; their mean estimates the mean lateness,
//     and the share of 2 s or more bounds the late ones.
//
// Every run starts each station from the folder as prepared (settings,
// workspace, an empty value log): what a station saved at the end of the
// run before (its settings at a good shutdown, debug copies) is gone.
//
// Usage: bench_mirroring [seconds per run] [--station PATH] [--runs 0,1,8] [--all-varying]
//                        [--owner-cpu N]
//   --station: the station executable to run (default: the one built beside
//   this program), e.g. one built from an earlier commit, for a comparison;
//   --runs: the numbers of mirroring stations, one run each (0: the owner alone);
//   --all-varying: every window a Varix 100 whose value changes at every answer;
//   --mesh N: instead, a mesh of N stations (see Mesh below), e.g. 6 for 60 s;
//   --owner-cpu: the owner runs on that processor alone (the others where
//   this program may run), so its figures do not depend on where the
//   mirrors run.
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchWorkspace.h"
#include "bench/ProcessFigures.h"
#include "app/Slave.h"
#include "comm/NetworkFrame.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "mainwindow/Main.h"
#include "pronet/ProNetStations.h"
#include "support/ScriptedDialogs.h"
#include "support/StationProgram.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kLines = 8;
constexpr int kWindows = 120;
// What the windows ask: 120 Auto windows, each 4 times a second. The
// simulated lines count the answers they sent, and a poll of a Nubra 100
// takes more than one (the lines send some 1.8 answers a poll on this
// workspace), so the CPU figures are per answer.
constexpr int kLinesRate = 480;
// Mirroring stations at most (each takes an address of 127.0.0.2 and on).
constexpr int kMaxMirrors = 32;
// The flag file that makes the station leave debug copies of what it loads.
constexpr const char* kDebugFlagFile = "Kestrovia_PC_Pro.cpp";
const char* const kOwnerAddress = "127.0.0.1";
// Apart from the stations' addresses (127.0.0.1 and 127.0.0.2 on).
const char* const kLinkerAddress = "127.0.1.1";

// The process's CPU seconds, all threads, from schedstat (nanoseconds).
double ProcessCpuSeconds(qint64 pid)
{
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        total += std::max(0.0, benchsupport::TaskCpuSeconds(task.path()));
    return total;
}

std::string MirrorAddress(int i) { return "127.0.0." + std::to_string(i + 2); }

// A port number free on the owner's address, the mirrors' and the linker's.
std::uint16_t FreePort(int mirrors)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer first;
        if (!first.listen(QHostAddress(kOwnerAddress), 0)) continue;
        const std::uint16_t port = first.serverPort();
        bool all = true;
        std::vector<std::unique_ptr<QTcpServer>> others;
        std::vector<std::string> addresses{kLinkerAddress};
        for (int i = 0; i < mirrors; ++i) addresses.push_back(MirrorAddress(i));
        for (const std::string& a : addresses) {
            others.push_back(std::make_unique<QTcpServer>());
            all = all && others.back()->listen(QHostAddress(QString::fromStdString(a)), port);
        }
        if (all) return port;
    }
    return 0;
}

// One simslave process playing a line with its slaves, their inputs varying.
class SimLine {
public:
    // The slaves as (address, device type) pairs.
    SimLine(const fs::path& bin, const fs::path& programDirectory, int port,
            const std::vector<std::pair<int, int>>& slaves)
    {
        QStringList arguments{QString::fromStdString(programDirectory.string()), "--port", QString::number(port),
                              "--vary"};
        for (const auto& [address, type] : slaves) arguments << "--slave" << QString("%1:%2").arg(address).arg(type);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QString::fromStdString((bin / "simslave").string()), arguments);
        Ready = process_.waitForStarted(5000) && process_.waitForReadyRead(5000);
    }
    ~SimLine()
    {
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
    }
    // The complete answers the line's slaves sent so far (asked with
    // SIGUSR1); -1 when the simulator does not tell.
    long long Answers()
    {
        process_.readAll();
        ::kill(static_cast<pid_t>(process_.processId()), SIGUSR1);
        QByteArray seen;
        QElapsedTimer clock;
        clock.start();
        static const std::regex answers(R"(simslave: answers (\d+))");
        while (clock.elapsed() < 3000) {
            if (!process_.waitForReadyRead(200)) continue;
            seen += process_.readAll();
            std::smatch m;
            const std::string text = seen.toStdString();
            if (std::regex_search(text, m, answers)) return std::stoll(m[1]);
        }
        return -1;
    }
    bool Ready = false;

private:
    QProcess process_;
};

// One station program in a program directory of its own, loading its
// workspace at start and opening its server.
class StationProcess {
public:
    StationProcess(const fs::path& executableDirectory, const std::string& name)
        : program_(executableDirectory, "mirror_bench_" + name)
    {
        std::ofstream(program_.Path / kDebugFlagFile) << "";
        LogFile = program_.Path / "values.log";
    }
    ~StationProcess() { Stop(); }

    fs::path Path() const { return program_.Path; }
    bool Ready() const { return program_.Ready; }

    // Takes the folder as it is now (settings, workspace, flag file, the
    // simulated lines' links) as the one every run starts from.
    void KeepAsPrepared()
    {
        prepared_.clear();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(program_.Path, ec)) {
            std::string bytes;
            if (entry.is_regular_file(ec) && entry.path() != program_.Executable()) {
                std::ifstream in(entry.path(), std::ios::binary);
                bytes.assign(std::istreambuf_iterator<char>(in), {});
            }
            prepared_[entry.path().filename().string()] = bytes;
        }
    }

    bool Start(const std::string& address, int cpu = -1)
    {
        Stop();
        // The folder as prepared: what the last run left (its settings
        // saved at a good shutdown, the debug copies, its log) goes.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(program_.Path, ec)) {
            if (!prepared_.count(entry.path().filename().string())) fs::remove_all(entry.path(), ec);
        }
        for (const auto& [name, bytes] : prepared_) {
            const fs::path file = program_.Path / name;
            if (file == program_.Executable() || fs::is_directory(file, ec)) continue;
            std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        }
        fs::create_directories(program_.Path / "_saves", ec);
        std::ofstream(LogFile, std::ios::trunc).close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("STATION_BIND_ADDRESS", QString::fromStdString(address));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("LC_ALL", "C");
        environment.insert("LANG", "C");
        process_ = std::make_unique<QProcess>();
        process_->setProcessEnvironment(environment);
        process_->setWorkingDirectory(QString::fromStdString(program_.Path.string()));
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_->setStandardOutputFile(QProcess::nullDevice());
        process_->start(QString::fromStdString(program_.Executable().string()), {});
        if (!process_->waitForStarted(5000)) return false;
        // Its threads, made from now on, inherit the processor.
        if (cpu >= 0) benchsupport::PinToProcessor(process_->processId(), cpu);
        const fs::path loaded = program_.Path / "_saves" / "Settings.save.xml";
        return testsupport::WaitFor([&] { return fs::exists(loaded, ec); }, 90s);
    }
    void Stop()
    {
        if (!process_) return;
        process_->terminate();
        if (!process_->waitForFinished(5000)) process_->kill();
        process_->waitForFinished(5000);
        process_.reset();
    }
    qint64 Pid() const { return process_ ? process_->processId() : 0; }

    fs::path LogFile;

private:
    testsupport::StationProgram program_;
    std::unique_ptr<QProcess> process_;
    // The folder's entries as prepared: file name and the bytes of a file.
    std::map<std::string, std::string> prepared_;
};

// Logs in to a station as a peer would and hands it a server list naming the
// given stations: the station then links to them by itself. The link ends
// once the list is out.
bool LinkTo(const std::string& station, std::uint16_t port, const std::vector<std::string>& listed)
{
    QTcpSocket socket;
    socket.bind(QHostAddress(kLinkerAddress), 0);
    socket.connectToHost(QHostAddress(QString::fromStdString(station)), port);
    if (!socket.waitForConnected(5000)) return false;
    netframe::TNetworkFrameReader reader;
    int ids = 0;
    const auto send = [&](const std::string& command, const std::string& text) {
        char id[5];
        std::snprintf(id, sizeof id, "%04X", 0x1000 + ids++);
        if (auto frame = netframe::EncodeFrame(command, id, text)) socket.write(frame->data(), frame->size());
    };
    QElapsedTimer clock;
    clock.start();
    bool sent = false;
    while (!sent && clock.elapsed() < 20000) {
        if (!socket.waitForReadyRead(200)) continue;
        const QByteArray bytes = socket.readAll();
        for (const std::string& body : reader.Feed(bytes.constData(), static_cast<std::size_t>(bytes.size()))) {
            const auto decoded = netframe::DecodeBody(body);
            if (!decoded) continue;
            const std::string& command = decoded->CommandName;
            if (command != "ServerAck") send("ServerAck", decoded->PacketId);
            if (command == "ServerAuthenticationRequest") {
                send("ServerAuthenticationRequestResponse", "TisMarwend");
            } else if (command == "ServerGetServerList") {
                TXMLFile list;
                for (const std::string& address : listed) {
                    TXMLNode* node = list.AddNode("CONNECTION");
                    node->AddAttribute("ADDRESS", address);
                    node->AddAttribute("PORT", std::to_string(port));
                }
                send("ServerServerList", list.strGetAsText());
                sent = true;
            }
        }
    }
    socket.waitForBytesWritten(2000);
    testsupport::ProcessEventsFor(300ms);
    socket.disconnectFromHost();
    return sent;
}

// Links a station just started (it may not listen yet: a few tries).
bool LinkWithRetries(const std::string& station, std::uint16_t port, const std::vector<std::string>& listed)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (LinkTo(station, port, listed)) return true;
        testsupport::ProcessEventsFor(1s);
    }
    return false;
}

// A streamed value log: per slave caption (without a mirror's remark) and
// port, the values in the order logged, each with its second of the day.
struct Entry {
    int second;
    std::string value;
};
using ValueLog = std::map<std::pair<std::string, std::string>, std::vector<Entry>>;

// keepRemark: a mirror's slave keeps its remark (the mirrors of stations
// whose slaves have the same captions stay apart).
ValueLog ReadValueLog(const fs::path& file, bool keepRemark = false)
{
    ValueLog log;
    std::ifstream in(file);
    std::string line;
    static const std::regex time(R"((\d{1,2}):(\d{2}):(\d{2}))");
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            const std::size_t tab = line.find("\t\t", at);
            fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 2;
        }
        if (fields.size() < 5) continue;
        std::smatch m;
        if (!std::regex_search(fields[0], m, time)) continue;
        int hours = std::stoi(m[1]);
        if (fields[0].find("PM") != std::string::npos && hours < 12) hours += 12;
        if (fields[0].find("AM") != std::string::npos && hours == 12) hours = 0;
        const int second = hours * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
        std::string slave = fields[1];
        if (const auto remark = slave.find(" [remote on "); remark != std::string::npos && !keepRemark)
            slave.resize(remark);
        log[{slave, fields[2]}].push_back({second, fields[4]});
    }
    return log;
}

struct Comparison {
    long expected = 0, lost = 0, repeated = 0, outOfOrder = 0, foreign = 0;
    long latenessSum = 0, late = 0, matched = 0;
    int latenessMax = 0;
};

// The mirror's log against the owner's, for the values the owner logged
// in the seconds [from, to].
Comparison Compare(const ValueLog& owner, const ValueLog& mirror, int from, int to)
{
    Comparison c;
    for (const auto& [key, values] : owner) {
        std::map<std::string, std::size_t> index;
        for (std::size_t i = 0; i < values.size(); ++i) index.emplace(values[i].value, i);
        std::set<std::string> seen;
        const auto found = mirror.find(key);
        if (found != mirror.end()) {
            std::size_t highest = 0;
            bool any = false;
            for (const Entry& e : found->second) {
                const auto at = index.find(e.value);
                if (at == index.end()) {
                    c.foreign += e.second >= from && e.second <= to ? 1 : 0;
                    continue;
                }
                const Entry& original = values[at->second];
                const bool inWindow = original.second >= from && original.second <= to;
                if (!seen.insert(e.value).second) {
                    c.repeated += inWindow ? 1 : 0;
                    continue;
                }
                if (any && at->second < highest) c.outOfOrder += inWindow ? 1 : 0;
                if (!any || at->second > highest) highest = at->second;
                any = true;
                if (inWindow) {
                    const int lateness = e.second - original.second;
                    c.latenessSum += lateness;
                    c.latenessMax = std::max(c.latenessMax, lateness);
                    c.late += lateness >= 2 ? 1 : 0;
                    ++c.matched;
                }
            }
        }
        for (const Entry& e : values) {
            if (e.second < from || e.second > to) continue;
            ++c.expected;
            if (!seen.count(e.value)) ++c.lost;
        }
    }
    return c;
}

// The author's windows as the station's workspace: the first openLines of
// its lines open at start, its value log streamed to the station's file; and
// the settings that load it at start and open the server on the port.
bool SaveStationWorkspace(TMainForm& form, StationProcess& station, std::uint32_t openLines, std::uint16_t port)
{
    const std::string file = (station.Path() / "bench.vwp").string();
    std::ofstream(station.LogFile).close();
    const bool saved = benchsupport::SaveWorkspaceOnLines(form, file, openLines, [&](TXMLFile& document) {
        TXMLNode* log = document.GetNode("ACTION_LOG", true);
        for (const auto& [key, value] :
             std::vector<std::pair<std::string, std::string>>{{"TOP", "0"}, {"LEFT", "0"}, {"WIDTH", "640"},
                                                              {"HEIGHT", "420"}, {"VISIBLE", "0"},
                                                              {"LOG_FILENAME", station.LogFile.string()},
                                                              {"STREAM_TO_FILE", "1"}, {"LOG_CHANGES", "1"},
                                                              {"FORCE_LOG", "0"}, {"LOG_DIGITAL", "1"},
                                                              {"LOG_ANALOG", "1"}, {"LOG_COUNTER", "1"}})
            log->GetAttribute(key, true)->Value = value;
    });
    if (!saved) return false;
    form.SettingsLoader.SaveToFile((station.Path() / "Settings.dat").string(),
                                   testsupport::AutoStartSettings(file, port, true));
    return true;
}

// Every window of the author in Auto mode, saved as the station's workspace
// at once: the author's lines are not open, so a window left to poll in the
// author's event loop goes back to Manual mode at its first failed poll (a
// workspace saved after that polled only the windows that had not failed
// yet: about a quarter).
bool SetAutoAndSave(TMainForm& form, StationProcess& station, std::uint32_t openLines, std::uint16_t port)
{
    for (TMDIChild* child : form.SlaveWindows()) child->SetUpdateMode(TSlavePoller::ModeAuto);
    if (!SaveStationWorkspace(form, station, openLines, port)) return false;
    for (TMDIChild* child : form.SlaveWindows()) {
        if (child->Poller.UpdateMode != TSlavePoller::ModeAuto) {
            std::fprintf(stderr, "a window was saved in another mode than Auto\n");
            return false;
        }
    }
    return true;
}

int SecondOfDay() { return QTime::currentTime().msecsSinceStartOfDay() / 1000; }

class Bench {
public:
    Bench(const fs::path& bin, const fs::path& stationDirectory, int seconds, bool allVarying, int ownerCpu)
        : bin_(bin), stationDirectory_(stationDirectory), seconds_(seconds), allVarying_(allVarying),
          ownerCpu_(ownerCpu)
    {
    }

    bool Prepare(int mirrorCount)
    {
        port_ = FreePort(mirrorCount);
        if (port_ == 0) return false;
        owner_ = std::make_unique<StationProcess>(stationDirectory_, "owner");
        for (int i = 0; i < mirrorCount; ++i)
            mirrors_.push_back(std::make_unique<StationProcess>(stationDirectory_, "mirror" + std::to_string(i + 1)));
        if (!owner_->Ready()) {
            std::fprintf(stderr, "no station program in %s\n", stationDirectory_.c_str());
            return false;
        }
        // Window i polls on line i % 8 the slave at address i + 1: the first
        // of each line a Varix 100 whose first analog input changes at every
        // answer, the others Nubra 100 whose values stay.
        for (int line = 0; line < kLines; ++line) {
            std::vector<std::pair<int, int>> slaves;
            for (int a = line + 1; a <= kWindows; a += kLines) slaves.emplace_back(a, DeviceTypeOf(a - 1));
            lines_.push_back(std::make_unique<SimLine>(bin_, owner_->Path(), line + 1, slaves));
            if (!lines_.back()->Ready) return false;
        }
        author_ = std::make_unique<pronettest::Station>("B0B0", kLinkerAddress, 0);
        TMainForm& form = *author_->Form;
        for (auto& mirror : mirrors_)
            if (!SaveWorkspace(*mirror, false)) return false;
        for (int i = 0; i < kWindows; ++i) {
            TMDIChild* child = form.CreateSlave(static_cast<std::uint8_t>(DeviceTypeOf(i)));
            if (!child) return false;
            child->SetConnectionType(static_cast<std::uint8_t>(i % kLines));
        }
        testsupport::ProcessEventsFor(500ms);
        if (!SetAutoAndSave(form, *owner_, kLines, port_)) return false;
        owner_->KeepAsPrepared();
        for (auto& mirror : mirrors_) mirror->KeepAsPrepared();
        return true;
    }

    void Run(int mirrorCount)
    {
        std::printf("\n== owner with %d Auto windows, %d mirroring station%s, %d s measured\n", kWindows, mirrorCount,
                    mirrorCount == 1 ? "" : "s", seconds_);
        if (!owner_->Start(kOwnerAddress, ownerCpu_)) {
            std::printf("the owner did not start\n");
            return;
        }
        std::vector<StationProcess*> mirrors;
        for (int i = 0; i < mirrorCount; ++i) {
            StationProcess& m = *mirrors_[static_cast<std::size_t>(i)];
            if (!m.Start(MirrorAddress(i))) {
                std::printf("mirroring station %d did not start\n", i + 1);
                return;
            }
            mirrors.push_back(&m);
        }
        for (int i = 0; i < mirrorCount; ++i) {
            if (!LinkWithRetries(MirrorAddress(i), port_, {kOwnerAddress})) {
                std::printf("mirroring station %d was not linked\n", i + 1);
                return;
            }
        }
        // Mirrors made and their values streaming (a flush each 5 s), then a settle.
        for (StationProcess* m : mirrors) {
            const fs::path file = m->LogFile;
            if (!testsupport::WaitFor([&] { return fs::file_size(file) > 0; }, 60s)) {
                std::printf("a mirroring station logs no value\n");
                return;
            }
        }
        testsupport::ProcessEventsFor(5s);

        const long long answers0 = LineAnswers();
        std::vector<double> cpu0{ProcessCpuSeconds(owner_->Pid())};
        for (StationProcess* m : mirrors) cpu0.push_back(ProcessCpuSeconds(m->Pid()));
        QElapsedTimer clock;
        clock.start();
        const int from = SecondOfDay() + 1;
        testsupport::ProcessEventsFor(std::chrono::seconds(seconds_));
        const int to = SecondOfDay() - 1;
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        std::vector<double> cpu{ProcessCpuSeconds(owner_->Pid()) - cpu0[0]};
        for (std::size_t i = 0; i < mirrors.size(); ++i)
            cpu.push_back(ProcessCpuSeconds(mirrors[i]->Pid()) - cpu0[i + 1]);
        const long long answers1 = LineAnswers();
        // Every line of the measured seconds reaches the files (a flush each 5 s).
        testsupport::ProcessEventsFor(12s);

        std::printf("CPU: owner %.1f %%", 100.0 * cpu[0] / wall);
        for (std::size_t i = 1; i < cpu.size(); ++i) std::printf(", mirror %zu %.1f %%", i, 100.0 * cpu[i] / wall);
        std::printf(" of one core\n");
        // Each figure per answer the owner's lines sent (whether a mirror
        // missed a value: see the comparison of the logs below).
        if (answers0 >= 0 && answers1 > answers0) {
            const double polls = static_cast<double>(answers1 - answers0);
            const double owner = 1000.0 * cpu[0] / polls;
            std::printf("answers %.0f (%.0f per s; the windows ask %d times a second): owner %.3f ms CPU per answer",
                        polls, polls / wall, kLinesRate, owner);
            if (mirrorCount == 0) ownerAlone_ = owner;
            if (mirrorCount > 0 && ownerAlone_ > 0)
                std::printf(", %.2fx its figure without peers", owner / ownerAlone_);
            std::printf("\n");
            for (std::size_t i = 1; i < cpu.size(); ++i) {
                const double mirror = 1000.0 * cpu[i] / polls;
                std::printf("mirror %zu: %.3f ms CPU per owner's answer, %.2fx the owner's\n", i, mirror,
                            mirror / owner);
            }
        } else {
            std::printf("the simulated lines did not tell their answers\n");
        }
        const ValueLog owner = ReadValueLog(owner_->LogFile);
        for (std::size_t i = 0; i < mirrors.size(); ++i) {
            const Comparison c = Compare(owner, ReadValueLog(mirrors[i]->LogFile), from, to);
            std::printf("mirror %zu: %ld values the owner logged: %ld lost, %ld repeated, %ld out of order", i + 1,
                        c.expected, c.lost, c.repeated, c.outOfOrder);
            if (c.foreign > 0) std::printf(", %ld not in the owner's log", c.foreign);
            if (c.matched > 0)
                std::printf("; lateness %.2f s mean, %d s at most, %.1f %% at 2 s or more", 1.0 * c.latenessSum / c.matched,
                            c.latenessMax, 100.0 * c.late / c.matched);
            std::printf("\n");
        }
        std::fflush(stdout);
        for (StationProcess* m : mirrors) m->Stop();
        owner_->Stop();
    }

private:
    // Window i: a Varix 100 (type 1) for the first window of a line, else a
    // Nubra 100 (type 4); with --all-varying a Varix 100 for every window.
    int DeviceTypeOf(int window) const { return allVarying_ || window < kLines ? 1 : 4; }
    long long LineAnswers()
    {
        long long total = 0;
        for (auto& line : lines_) {
            const long long n = line->Answers();
            if (n < 0) return -1;
            total += n;
        }
        return total;
    }

    bool SaveWorkspace(StationProcess& station, bool openLines)
    {
        return SaveStationWorkspace(*author_->Form, station, openLines ? kLines : 0, port_);
    }

    fs::path bin_;
    fs::path stationDirectory_;
    int seconds_;
    bool allVarying_;
    int ownerCpu_;
    // The owner's CPU per answer without peers (ms; 0 until measured).
    double ownerAlone_ = 0;
    std::uint16_t port_ = 0;
    std::unique_ptr<StationProcess> owner_;
    std::vector<std::unique_ptr<StationProcess>> mirrors_;
    std::vector<std::unique_ptr<SimLine>> lines_;
    std::unique_ptr<pronettest::Station> author_;
};

// A mesh: every station owns one line of kMeshWindows Auto windows (Varix
// 100 whose first input changes at every answer) and mirrors the slaves of
// all the others. For the measured seconds it prints each station's CPU and
// the polls it kept of what its line allows, and, from each station's value
// log, the mirrors of the others' slaves it never showed (lost) and those
// that showed no value in the last seconds measured (stale).
class Mesh {
public:
    static constexpr int kMeshWindows = 15;
    // A mirror that showed no new value for this long at the end is stale
    // (its slave's value changes at every answer, several times a second).
    static constexpr int kStaleSeconds = 5;

    Mesh(const fs::path& bin, const fs::path& stationDirectory, int seconds, int stations)
        : bin_(bin), stationDirectory_(stationDirectory), seconds_(seconds), count_(stations)
    {
    }

    bool Prepare()
    {
        port_ = FreePort(count_);
        if (port_ == 0) return false;
        author_ = std::make_unique<pronettest::Station>("B0B0", kLinkerAddress, 0);
        TMainForm& form = *author_->Form;
        for (int k = 0; k < count_; ++k) {
            stations_.push_back(std::make_unique<StationProcess>(stationDirectory_, "mesh" + std::to_string(k + 1)));
            StationProcess& station = *stations_.back();
            if (!station.Ready()) return false;
            // The station's own windows (slave identifiers of their own),
            // the author's earlier ones closed first.
            testsupport::Dialogs().QueueAnswer(true);
            form.MenuItemClicked("MenuItem13");
            testsupport::WaitFor([&] { return form.SlaveWindows().empty(); }, 30s);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::vector<std::pair<int, int>> slaves;
            for (int i = 0; i < kMeshWindows; ++i) {
                TMDIChild* child = form.CreateSlave(1);
                if (!child) return false;
                child->SetConnectionType(0);
                // Names of their own: the value logs name a mirror by its slave's name.
                child->SetSlaveName("Mesh " + std::to_string(k + 1) + " slave " + std::to_string(i + 1));
                slaves.emplace_back(static_cast<int>(child->Poller.SlaveAddress), 1);
            }
            testsupport::ProcessEventsFor(300ms);
            if (!SetAutoAndSave(form, station, 1, port_)) return false;
            lines_.push_back(std::make_unique<SimLine>(bin_, station.Path(), 1, slaves));
            if (!lines_.back()->Ready) return false;
            station.KeepAsPrepared();
        }
        return true;
    }

    void Run()
    {
        std::printf("\n== mesh of %d stations, %d Auto windows each on a line of its own, each mirroring all "
                    "the others, %d s measured\n",
                    count_, kMeshWindows, seconds_);
        for (int k = 0; k < count_; ++k) {
            if (!stations_[static_cast<std::size_t>(k)]->Start(MirrorAddress(k))) {
                std::printf("station %d did not start\n", k + 1);
                return;
            }
        }
        for (int k = 0; k < count_; ++k) {
            std::vector<std::string> others;
            for (int j = 0; j < count_; ++j)
                if (j != k) others.push_back(MirrorAddress(j));
            if (!LinkWithRetries(MirrorAddress(k), port_, others)) {
                std::printf("station %d was not linked\n", k + 1);
                return;
            }
        }
        // Every station shows values of every mirror (a flush of the logs each 5 s).
        const std::size_t expected = static_cast<std::size_t>(kMeshWindows * (count_ - 1));
        const bool allMirrored = testsupport::WaitFor(
            [&] {
                for (auto& station : stations_)
                    if (RemoteSlaves(ReadValueLog(station->LogFile, true)).size() < expected) return false;
                return true;
            },
            120s);
        if (!allMirrored) std::printf("not every station showed every mirror within 120 s (measured anyway)\n");
        testsupport::ProcessEventsFor(5s);

        std::vector<long long> answers0;
        std::vector<double> cpu0;
        for (std::size_t k = 0; k < stations_.size(); ++k) {
            answers0.push_back(lines_[k]->Answers());
            cpu0.push_back(ProcessCpuSeconds(stations_[k]->Pid()));
        }
        QElapsedTimer clock;
        clock.start();
        testsupport::ProcessEventsFor(std::chrono::seconds(seconds_));
        const int to = SecondOfDay() - 1;
        const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        std::vector<double> cpu;
        std::vector<long long> answers;
        for (std::size_t k = 0; k < stations_.size(); ++k) {
            cpu.push_back(ProcessCpuSeconds(stations_[k]->Pid()) - cpu0[k]);
            answers.push_back(lines_[k]->Answers() - answers0[k]);
        }
        // Every line of the measured seconds reaches the files.
        testsupport::ProcessEventsFor(12s);

        double busiest = 0, leastKept = 1e9;
        long lost = 0, stale = 0;
        const double allowed = static_cast<double>(kLinesRate) / kLines * wall;
        for (std::size_t k = 0; k < stations_.size(); ++k) {
            const std::map<std::string, int> last = RemoteSlaves(ReadValueLog(stations_[k]->LogFile, true));
            const long missing = static_cast<long>(expected) - static_cast<long>(last.size());
            long old = 0;
            for (const auto& [slave, second] : last) old += second < to - kStaleSeconds ? 1 : 0;
            const double kept = static_cast<double>(answers[k]) / allowed;
            std::printf("station %zu: CPU %.1f %% of one core, polls kept %.3f (%lld), mirrors %zu of %zu, %ld stale\n",
                        k + 1, 100.0 * cpu[k] / wall, kept, answers[k], last.size(), expected, old);
            busiest = std::max(busiest, 100.0 * cpu[k] / wall);
            leastKept = std::min(leastKept, kept);
            lost += std::max(0L, missing);
            stale += old;
        }
        std::printf("mesh of %d: busiest station %.1f %% of one core, least polls kept %.3f, %ld mirrors lost, "
                    "%ld stale\n",
                    count_, busiest, leastKept, lost, stale);
        std::fflush(stdout);
        for (auto& station : stations_) station->Stop();
    }

private:
    // The mirrors in a station's log (slaves with a remark), each with the
    // last second it showed a value.
    static std::map<std::string, int> RemoteSlaves(const ValueLog& log)
    {
        std::map<std::string, int> last;
        for (const auto& [key, values] : log) {
            if (key.first.find(" [remote on ") == std::string::npos || values.empty()) continue;
            int& second = last[key.first];
            for (const Entry& e : values) second = std::max(second, e.second);
        }
        return last;
    }

    fs::path bin_;
    fs::path stationDirectory_;
    int seconds_;
    int count_;
    std::uint16_t port_ = 0;
    std::vector<std::unique_ptr<StationProcess>> stations_;
    std::vector<std::unique_ptr<SimLine>> lines_;
    std::unique_ptr<pronettest::Station> author_;
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 20;
    std::string station;
    std::vector<int> runs{0, 1, 8};
    bool allVarying = false;
    int ownerCpu = -1;
    int mesh = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--all-varying") {
            allVarying = true;
        } else if (a == "--station" && i + 1 < argc) {
            station = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            runs.clear();
            std::stringstream list(argv[++i]);
            for (std::string n; std::getline(list, n, ',');) runs.push_back(std::max(0, std::min(kMaxMirrors, std::atoi(n.c_str()))));
        } else if (a == "--mesh" && i + 1 < argc) {
            mesh = std::max(2, std::min(kMaxMirrors, std::atoi(argv[++i])));
        } else if (a == "--owner-cpu" && i + 1 < argc) {
            ownerCpu = std::atoi(argv[++i]);
        } else {
            seconds = std::max(5, std::atoi(a.c_str()));
        }
    }
    QApplication app(argc, argv);
    testsupport::InstallScriptedDialogs();
    const fs::path bin = QCoreApplication::applicationDirPath().toStdString();
    const fs::path stationDirectory = station.empty() ? bin : fs::path(station).parent_path();
    // This program, the simulated lines and the mirrors keep off the owner's processor.
    if (ownerCpu >= 0) benchsupport::KeepOffProcessor(ownerCpu);
    if (mesh > 0) {
        Mesh bench(bin, stationDirectory, seconds, mesh);
        if (!bench.Prepare()) {
            std::fprintf(stderr, "the mesh could not be prepared\n");
            return 1;
        }
        std::printf("station program from %s; the machine is shared: figures are noisy\n", stationDirectory.c_str());
        bench.Run();
        return 0;
    }
    Bench bench(bin, stationDirectory, seconds, allVarying, ownerCpu);
    if (!bench.Prepare(*std::max_element(runs.begin(), runs.end()))) {
        std::fprintf(stderr, "the benchmark could not be prepared\n");
        return 1;
    }
    std::printf("station program from %s; the machine is shared: figures are noisy\n", stationDirectory.c_str());
    for (int n : runs) bench.Run(n);
    return 0;
}
