// Soak: the whole station, offscreen, against eight pseudo-terminal lines
// with fifteen simulated slaves each (120 slave windows, every one in Auto
// mode), routes and actions active, while the slaves misbehave: silence,
// refusals, wrong CRCs, late answers (within the answer time and past it),
// noise, answers cut in pieces and lines that hang up and come back under
// another device.
//
// At the end every window is put to Manual and must fall idle, and every
// request is accounted for, per slave: each complete answer the simulator
// sent is shown by its window (the answers the window processed); each
// refusal is a "NACK response" line of the traffic tracker; each request the
// slave did not answer usably (silence, a wrong CRC, an answer past the
// answer time, a hang-up, or a request that never reached it because its
// line was gone) is a "failed response" line, or for a SET a "reading it
// back" line; and the window's requests are exactly these outcomes, but for
// the failed response a window with no request out shows once when its line
// goes away. On a busy machine a few answers reach the station on the other
// side of its answer time than the simulator sent them (an answer in time
// judged late, an overdue one taken in time); each must leave its mark in
// the station's count of late frames (see Account). A line that hangs up
// comes back under the same link; the station opens it again by itself. The
// resident memory after the warm-up and at the end must stay within a
// margin.
//
// Usage: soak [seconds] [--rss-margin-mb N] [--seed N] [--progress seconds]
//   (default 120 s; a progress line every 60 s)
// Exit code 0 when every check passed; the figures go to stdout.
#include <sys/resource.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "alarms/ActionItem.h"
#include "alarms/Form_ActionListView.h"
#include "app/Slave.h"
#include "app/SlaveFrame.h"
#include "app/VarixRoute.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStackPacket.h"
#include "components/CommPort.h"
#include "core/DovraBase.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "platform/Application.h"
#include "platform/Random.h"
#include "platform/WidgetPicture.h"
#include "sim/SimSlave.h"
#include "support/ProgramFolder.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/DataTracker.h"
#include "tools/Form_VarixRouteList.h"

using namespace std::chrono_literals;
using PI = TSlaveFrameModel::PortIndex;

namespace {

constexpr int kLines = 8;
constexpr int kSlavesPerLine = 15;

struct Options {
    int seconds = 120;
    long rssMarginMb = 24;
    unsigned seed = 1;
    int progressSeconds = 60;
};

Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rss-margin-mb" && i + 1 < argc) {
            o.rssMarginMb = std::atol(argv[++i]);
        } else if (a == "--progress" && i + 1 < argc) {
            o.progressSeconds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seed" && i + 1 < argc) {
            o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            o.seconds = std::max(10, std::atoi(a.c_str()));
        }
    }
    return o;
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The fault kinds scripted on single requests, with their weights.
struct Fault {
    sim::Reply reply;
    const char* name;
    int weight;
};
const Fault kFaults[] = {{sim::Reply::Silent, "silence", 2}, {sim::Reply::Refuse, "NACK", 3},
                         {sim::Reply::BadCrc, "bad CRC", 2}, {sim::Reply::Late, "late", 3},
                         {sim::Reply::Noise, "noise", 3},    {sim::Reply::Split, "split", 2},
                         {sim::Reply::Overdue, "overdue", 1}};

// What the station reported per slave address, from the tracker's error lines.
struct Reported {
    std::uint64_t failed = 0;
    std::uint64_t nack = 0;
};

class Soak {
public:
    explicit Soak(const Options& options) : options_(options), random_(options.seed) {}

    int Run()
    {
        if (!Start()) {
            for (const std::string& p : problems_) std::printf("PROBLEM: %s\n", p.c_str());
            std::printf("SOAK FAILED to start\n");
            if (main_) Stop();
            return 2;
        }
        RunFor(std::chrono::seconds(options_.seconds));
        const bool settled = Settle();
        const bool accounted = Account();
        const bool memory = CheckMemory();
        SavePicture();
        Stop();
        const bool ok = settled && accounted && memory && problems_.empty();
        for (const std::string& p : problems_) std::printf("PROBLEM: %s\n", p.c_str());
        std::printf("%s\n", ok ? "SOAK PASSED" : "SOAK FAILED");
        return ok ? 0 : 1;
    }

private:
    int Address(int line, int slot) const { return line * kSlavesPerLine + slot + 1; }

    bool Start()
    {
        for (int p = 0; p < kLines; ++p) {
            auto line = std::make_unique<sim::SimSlave>();
            // Only the counts: a record of every frame would grow all run long.
            line->KeepFrames(false);
            for (int s = 0; s < kSlavesPerLine; ++s) {
                // Mostly base units alone; some of the second type and some
                // with an extension, so that windows lay themselves out anew.
                const int address = Address(p, s);
                line->AddSlave(address, address % 4 == 0 ? 2 : 1, address % 7 == 0 ? "1FF" : "FFF");
            }
            lines_.push_back(std::move(line));
        }
        stationtest::StartStation(directory_.Path().string(), [this](TMainForm* m) {
            m->resize(1600, 1000);
            // Each port's device is a link to its line, as a USB adapter's
            // is: a line that hung up comes back under the same link.
            for (int p = 0; p < kLines; ++p) {
                FollowLine(p);
                Connection(m, p)->GetCommPort()->vSetDevicePath(LinkOf(p).string());
            }
            m->LostPortRetryMs = 500;
            m->PortSetupDialog = [this](TCommPort* port) {
                for (int p = 0; p < kLines; ++p)
                    if (Connection(MainForm, p)->GetCommPort() == port) FollowLine(p);
                return true;
            };
        });
        main_ = MainForm;
        if (!main_ || !main_->WasShown()) return Fail("the station did not start");
        for (int p = 0; p < kLines; ++p) {
            main_->OpenPortCommand(p + 1);
            if (!Connection(main_, p)->GetConnected()) return Fail("ComPort" + std::to_string(p + 1) + " did not open");
        }
        for (int p = 0; p < kLines; ++p) {
            for (int s = 0; s < kSlavesPerLine; ++s) {
                TMDIChild* child = main_->CreateSlave(static_cast<std::uint8_t>(Address(p, s) % 4 == 0 ? 2 : 1));
                if (!child) return Fail("slave window " + std::to_string(Address(p, s)) + " was not created");
                child->SetConnectionType(static_cast<std::uint8_t>(p));
                if (child->Poller.SlaveAddress != static_cast<std::uint32_t>(Address(p, s)))
                    return Fail("slave window got address " + std::to_string(child->Poller.SlaveAddress));
                windows_[Address(p, s)] = child;
            }
        }
        AddRoutes();
        AddActions();
        for (auto& [address, child] : windows_) child->SetUpdateMode(TSlavePoller::ModeAuto);
        startCpu_ = CpuSeconds();
        clock_.start();
        return true;
    }

    static TComPortConnection* Connection(TMainForm* m, int line)
    {
        return m->ComPort->GetConnection("ComPort" + std::to_string(line + 1));
    }

    // Routes drawn in the editor: a digital input of one line drives a
    // digital output on the next line, an analog input an analog output.
    void AddRoutes()
    {
        main_->ShowRouteListEditor();
        for (int p = 0; p < kLines; ++p) {
            const int next = (p + 1) % kLines;
            DrawRoute(windows_[Address(p, 0)]->Frame(0)->Port(PI::DI1), windows_[Address(next, 1)]->Frame(0)->Port(PI::DO1));
            DrawRoute(windows_[Address(p, 2)]->Frame(0)->Port(PI::AI1), windows_[Address(next, 5)]->Frame(0)->Port(PI::AO1));
        }
        if (main_->RouteList->GetCount() != 2 * kLines) Fail("routes drawn: " + std::to_string(main_->RouteList->GetCount()));
    }

    void DrawRoute(TVarixPort* source, TVarixPort* target)
    {
        TRouteListEditor* editor = RouteListEditor;
        editor->AddNewRouteButtonClick();
        editor->SourcePortList()->setCurrentIndex(editor->SourcePorts.FindItemIndex(source->ID));
        editor->TargetPortList()->setCurrentIndex(editor->TargetPorts.FindItemIndex(target->ID));
        editor->OkButtonClick();
    }

    // Actions per line: a digital input going up toggles an output of a
    // neighbour; a slave's no-response alarm switches another's output on.
    void AddActions()
    {
        for (int p = 0; p < kLines; ++p) {
            AddAction(4, 3, windows_[Address(p, 3)], PI::DI1, windows_[Address(p, 4)], PI::DO2);
            AddAction(2, 1, windows_[Address(p, 6)], PI::DI1, windows_[Address(p, 7)], PI::DO1);
        }
    }

    void AddAction(std::uint8_t trigger, std::uint8_t action, TMDIChild* from, PI fromPort, TMDIChild* to, PI toPort)
    {
        auto* item = new TActionItem;
        item->EventTriggerType = trigger;
        item->ActionType = action;
        item->EventPortID = from->Frame(0)->Port(fromPort)->ID;
        item->EventSlaveID = from->SlaveId;
        item->ActionPortID = to->Frame(0)->Port(toPort)->ID;
        item->ActionSlaveID = to->SlaveId;
        ActionListViewForm->LinkActionItem(item);
        item->ID = ActionListViewForm->ActionList.ActionItems.Add(item);
        ActionListViewForm->SetAllAutomatedFlags();
    }

    std::string RandomHex(std::size_t length)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string text(length, '0');
        for (char& c : text) c = digits[random_() % 16];
        return text;
    }

    sim::SimSlave& LineOf(int address) { return *lines_[static_cast<std::size_t>((address - 1) / kSlavesPerLine)]; }
    int RandomAddress() { return static_cast<int>(random_() % (kLines * kSlavesPerLine)) + 1; }

    // New input values now and then; the routes and actions follow them.
    void ChangeInputs()
    {
        for (int i = 0; i < 6; ++i) {
            const int address = RandomAddress();
            LineOf(address).SetInputData(address, 0, RandomHex(7));
            if (address % 7 == 0) LineOf(address).SetInputData(address, 1, RandomHex(7));
        }
    }

    void ScriptFault()
    {
        int total = 0;
        for (const Fault& f : kFaults) total += f.weight;
        int pick = static_cast<int>(random_() % static_cast<unsigned>(total));
        for (const Fault& f : kFaults) {
            if (pick < f.weight) {
                const int address = RandomAddress();
                LineOf(address).ScriptNext(address, f.reply);
                ++faultsScripted_[f.name];
                return;
            }
            pick -= f.weight;
        }
    }

    std::filesystem::path LinkOf(int line) const { return directory_.Path() / ("line" + std::to_string(line + 1)); }
    // Points the line's link at its device of now (another one after a hang-up).
    void FollowLine(int line)
    {
        const std::string device = lines_[static_cast<std::size_t>(line)]->LinePath();
        std::string& target = linkTargets_[line];
        if (target == device) return;
        std::error_code ec;
        std::filesystem::remove(LinkOf(line), ec);
        std::filesystem::create_symlink(device, LinkOf(line), ec);
        target = device;
    }

    void ScriptHangUp()
    {
        const int address = RandomAddress();
        LineOf(address).ScriptNext(address, sim::Reply::HangUp);
        ++faultsScripted_["hang-up"];
    }

    // Takes the tracker's error lines (and clears it, so that its bound
    // never drops a line unread) and the dialogs shown.
    void Sample()
    {
        TDataTrackerLog& log = DataTracker->Log();
        if (log.Lines.size() >= TDataTrackerLog::MaxLines) trackerOverflows_++;
        static const std::regex failed("ERR: Error: Slave (\\d+) failed response!$");
        // A SET not acknowledged in time: its outcome is read back.
        static const std::regex readBack("ERR: Error: Slave (\\d+) did not acknowledge SET in time, reading it back!$");
        static const std::regex nack("ERR: Error: NACK response from Slave (\\d+)!$");
        for (int p = 0; p < kLines; ++p) FollowLine(p);
        for (const std::string& line : log.Lines) {
            std::smatch m;
            if (std::regex_search(line, m, failed) || std::regex_search(line, m, readBack)) {
                ++reported_[std::stoi(m[1].str())].failed;
            } else if (std::regex_search(line, m, nack)) {
                ++reported_[std::stoi(m[1].str())].nack;
            } else if (line.find("ERR: ") != std::string::npos) {
                ++otherErrors_;
                if (otherErrors_ <= 5) problems_.push_back("tracker error line: " + line);
            }
        }
        DataTracker->ClearLogButtonClick();
        for (const testsupport::ShownDialog& d : testsupport::Dialogs().Shown()) {
            if (d.kind == "error" && d.text.find(" is not connected!") != std::string::npos) {
                ++notConnectedMessages_;
            } else if (d.kind == "error" && d.text.find(" lost its device!") != std::string::npos) {
                ++lostDeviceMessages_;
            } else {
                ++otherDialogs_;
                if (otherDialogs_ <= 5) problems_.push_back(d.kind + " dialog: " + d.text);
            }
        }
        testsupport::Dialogs().Clear();
    }

    void RunFor(std::chrono::seconds duration)
    {
        // Fill the DataTracker with errors only: received and sent lines
        // would crowd them.
        DataTracker->LogRx()->setChecked(false);
        DataTracker->LogTx()->setChecked(false);
        QTimer inputs, faults, hangUps, sample, warmUp, progress;
        QObject::connect(&inputs, &QTimer::timeout, [this] { ChangeInputs(); });
        QObject::connect(&faults, &QTimer::timeout, [this] { ScriptFault(); });
        QObject::connect(&hangUps, &QTimer::timeout, [this] { ScriptHangUp(); });
        QObject::connect(&sample, &QTimer::timeout, [this] { Sample(); });
        QObject::connect(&progress, &QTimer::timeout, [this] { Progress(); });
        inputs.start(400);
        // A line waits the whole answer time (2 s) for each request that gets
        // no usable answer: about a fifth of each line's time goes to faults.
        faults.start(400);
        // At least three hang-ups in a short run, one in 20 s in a long one.
        hangUps.start(static_cast<int>(std::min<long long>(20000, duration.count() * 1000 / 4)));
        sample.start(100);
        progress.start(options_.progressSeconds * 1000);
        // Memory is measured from the end of the warm-up on.
        const int warm = static_cast<int>(std::min<long long>(30000, duration.count() * 1000 / 4));
        warmUp.setSingleShot(true);
        QObject::connect(&warmUp, &QTimer::timeout, [this] { rssStartKb_ = ResidentKb(); });
        warmUp.start(warm);
        // Every window must still be polling in the last quarter: one of its
        // requests at least came to an end there (a window has one request
        // out at a time: those out at the mark or sent after it, less the one
        // still out at the end).
        QTimer lastQuarter;
        lastQuarter.setSingleShot(true);
        QObject::connect(&lastQuarter, &QTimer::timeout, [this] {
            for (auto& [address, child] : windows_) {
                answersAtLastQuarter_[address] = child->Poller.AnswersProcessed;
                requestsAtLastQuarter_[address] = child->Poller.RequestsSent;
                outAtLastQuarter_[address] = !Idle(child);
            }
        });
        lastQuarter.start(static_cast<int>(duration.count() * 750));
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(duration.count() * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        elapsed_ = static_cast<double>(clock_.elapsed()) / 1000.0;
        cpu_ = CpuSeconds() - startCpu_;
        for (auto& [address, child] : windows_) {
            if (child->Poller.UpdateMode != TSlavePoller::ModeAuto)
                Fail("window " + std::to_string(address) + " left the Auto mode");
            const TSlavePoller& poller = child->Poller;
            const long long ended = static_cast<long long>(poller.RequestsSent - requestsAtLastQuarter_[address]) +
                                    (outAtLastQuarter_[address] ? 1 : 0) - (Idle(child) ? 0 : 1);
            if (poller.AnswersProcessed == answersAtLastQuarter_[address] && ended <= 0) {
                Fail("window " + std::to_string(address) + " ended no request in the last quarter of the run: " +
                     std::to_string(poller.RequestsSent - requestsAtLastQuarter_[address]) + " requests, " +
                     PollerText(child));
            }
        }
    }

    // Answers shown so far per line, whether each port is open, and the RSS.
    void Progress()
    {
        std::uint64_t polls = 0;
        std::string perLine;
        for (int p = 0; p < kLines; ++p) {
            std::uint64_t n = 0;
            for (int s = 0; s < kSlavesPerLine; ++s) n += windows_[Address(p, s)]->Poller.AnswersProcessed;
            polls += n;
            perLine += " " + std::to_string(n) + (Connection(main_, p)->GetConnected() ? "" : "(closed)");
        }
        std::printf("%6.0f s: %llu answers shown (per line%s), RSS %ld kB\n", static_cast<double>(clock_.elapsed()) / 1000.0,
                    static_cast<unsigned long long>(polls), perLine.c_str(), ResidentKb());
        std::fflush(stdout);
    }

    // The state of a window's poll cycle and of its line's queue.
    std::string PollerText(TMDIChild* child) const
    {
        const TSlavePoller& poller = child->Poller;
        return "busy " + std::to_string(poller.Busy()) + ", awaiting " + std::to_string(poller.AwaitingAnswer()) +
               ", set pending " + std::to_string(poller.SetPending) + ", request state " +
               std::to_string(static_cast<int>(poller.RequestState())) + ", last command " + std::to_string(poller.LastCommand) +
               ", mode " + std::to_string(poller.UpdateMode) + ", timer " + std::to_string(poller.UpdateTimer.isActive()) +
               " every " + std::to_string(poller.UpdateTimer.interval()) + " ms, requests out " +
               std::to_string(poller.RequestsOut()) + ", LED \"" + poller.LedText + "\"; " + QueueText(child);
    }

    // The serial queue of the window's line: its length, where the window's
    // packets stand in it, and the state of the packet under way.
    std::string QueueText(TMDIChild* child) const
    {
        TComPortConnection* c = main_->ComPort->GetConnection(child->Poller.PortName);
        std::string text = "queue " + std::to_string(c->Queue->GetCount());
        const std::string mine = " message to " + DovraBase::IntToHexFixed(static_cast<int>(child->Poller.SlaveAddress), 2);
        for (std::uint32_t i = 0; i < c->Queue->GetCount(); ++i) {
            const TCommStackPacket* p = c->Queue->GetData(i);
            if (p && p->Description.find(mine) != std::string::npos)
                text += ", own at " + std::to_string(i) + " state " + std::to_string(p->State) + " result " +
                        std::to_string(p->Result) + " life " + std::to_string(p->LifeTime);
        }
        if (c->CurrentPacket) text += ", current \"" + c->CurrentPacket->Description + "\"";
        text += c->GetConnected() ? ", open" : ", closed";
        return text;
    }

    static bool Idle(TMDIChild* child)
    {
        return !child->Poller.Busy() && !child->Poller.AwaitingAnswer() && !child->Poller.SetPending;
    }

    // Manual mode everywhere; every window must fall idle, and the lines quiet.
    // The wait is wide (the requests still queued may each run out their
    // answer time); a window that hangs never falls idle.
    bool Settle()
    {
        for (auto& [address, child] : windows_) child->SetUpdateMode(TSlavePoller::ModeManual);
        const bool idle = testsupport::WaitFor(
            [this] {
                for (auto& [address, child] : windows_)
                    if (!Idle(child)) return false;
                return true;
            },
            60s);
        for (auto& line : lines_) line->WaitUntilSent();
        testsupport::ProcessEventsFor(300ms);
        Sample();
        int stuck = 0;
        for (auto& [address, child] : windows_) {
            if (child->Poller.UpdateMode != TSlavePoller::ModeManual) ++stuck;
            if (!Idle(child)) {
                ++stuck;
                problems_.push_back("window " + std::to_string(address) + " is still busy: " + PollerText(child));
            }
        }
        return idle && stuck == 0;
    }

    bool Account()
    {
        sim::AnswerCounts total;
        std::uint64_t sent = 0, shown = 0, failed = 0, nack = 0, unheard = 0, invalidTotal = 0;
        std::uint64_t answeredLateTotal = 0, overdueShownTotal = 0;
        // Per line: answers that came after the answer time, overdue answers
        // taken in time, corrupt answers.
        std::vector<std::uint64_t> lineLate(kLines), lineOverdueShown(kLines), lineCorrupt(kLines), lineStray(kLines);
        bool ok = true;
        for (auto& [address, child] : windows_) {
            const sim::AnswerCounts c = LineOf(address).Counts(address);
            const Reported r = reported_[address];
            const std::uint64_t requests = child->Poller.RequestsSent;
            // Answers shown: those processed that the window could use.
            const std::uint64_t answers = child->Poller.AnswersProcessed - child->Poller.InvalidAnswers;
            const std::uint64_t invalid = child->Poller.InvalidAnswers;
            // Requests that never reached the slave: written to a line that
            // was gone, or expired before their turn.
            const std::uint64_t lost = requests >= c.heard ? requests - c.heard : 0;
            // The station times each answer by its own clock, from its write
            // to the moment its worker looks, and the simulator by when it
            // wrote; on a busy machine the two part. A thread of either side
            // held off the processor past the answer time (2 s) turns an
            // answer or refusal the simulator sent in time into a failed
            // response, the answer then arriving as late frames of the slave
            // (answered late); a worker that wakes more than the overdue
            // margin (0.5 s) after the answer time finds an overdue answer
            // already there and shows it (overdue shown). Both are outcomes of
            // the timing, not faults; they must leave their frames in the
            // station's record of late frames (checked per line below), and a
            // few only are allowed.
            const std::uint64_t answeredLate =
                (c.complete > answers ? c.complete - answers : 0) + (c.refused > r.nack ? c.refused - r.nack : 0);
            const std::uint64_t overdueShown = answers > c.complete ? answers - c.complete : 0;
            const std::uint64_t expectedFailed =
                c.silent + c.corrupt + c.hungUp + c.overdue + lost + answeredLate - std::min(overdueShown, c.overdue);
            // A window with no request out when its line went away shows its
            // failed response then, without a request: at most once a hang-up.
            const std::uint64_t lostAlarms = r.failed > expectedFailed ? r.failed - expectedFailed : 0;
            const bool balanced = requests >= c.heard && overdueShown <= c.overdue && r.nack <= c.refused &&
                                  r.failed >= expectedFailed &&
                                  lostAlarms <= static_cast<std::uint64_t>(LineOf(address).Reopens()) &&
                                  c.other == 0 && invalid == 0 && requests + lostAlarms == answers + r.nack + r.failed;
            const auto line = static_cast<std::size_t>((address - 1) / kSlavesPerLine);
            lineLate[line] += answeredLate;
            lineOverdueShown[line] += overdueShown;
            lineCorrupt[line] += c.corrupt;
            lineStray[line] += c.strayFrames;
            answeredLateTotal += answeredLate;
            overdueShownTotal += overdueShown;
            if (answeredLate + overdueShown > 0) {
                char text[200];
                std::snprintf(text, sizeof(text), "slave %d: answered late %llu, overdue shown %llu, late frames %llu",
                              address, ULL(answeredLate), ULL(overdueShown), ULL(child->Poller.LateFrames));
                timingNotes_.push_back(text);
            }
            if (!balanced) {
                ok = false;
                char text[400];
                std::snprintf(text, sizeof(text),
                              "slave %d: requests %llu, heard %llu; simulator: complete %llu, refused %llu, corrupt "
                              "%llu, silent %llu, hung up %llu, overdue %llu; station: shown %llu, invalid %llu, NACK lines %llu, "
                              "failed lines %llu",
                              address, ULL(requests), ULL(c.heard), ULL(c.complete), ULL(c.refused), ULL(c.corrupt),
                              ULL(c.silent), ULL(c.hungUp), ULL(c.overdue), ULL(answers), ULL(invalid), ULL(r.nack),
                              ULL(r.failed));
                problems_.push_back(text);
            }
            total.heard += c.heard;
            total.complete += c.complete;
            total.refused += c.refused;
            total.corrupt += c.corrupt;
            total.silent += c.silent;
            total.hungUp += c.hungUp;
            total.overdue += c.overdue;
            total.strayFrames += c.strayFrames;
            sent += requests;
            shown += answers;
            invalidTotal += invalid;
            failed += r.failed;
            nack += r.nack;
            unheard += lost;
        }
        int reopens = 0;
        std::uint64_t dropped = 0;
        for (auto& line : lines_) {
            reopens += line->Reopens();
            dropped += line->BytesDroppedAtHangUp();
        }
        // The station's record: every frame of a slave to this master that no
        // request took is counted late on its line. Those the simulator sent
        // to be stray (overdue answers, wrong CRCs) are all there, and each
        // answer that came late adds its one or two frames (a read's
        // acknowledgement and data, or only its data; a SET's or refusal's
        // one frame), each overdue answer shown takes one or two away. The
        // slack: a corrupt answer whose acknowledgement too came late adds
        // one; a hang-up that left bytes unread may have cut off an overdue
        // answer (two frames).
        std::uint64_t lateFrames = 0;
        for (int p = 0; p < kLines; ++p) {
            const auto i = static_cast<std::size_t>(p);
            const long long seen = static_cast<long long>(Connection(main_, p)->LateFramesSeen());
            lateFrames += static_cast<std::uint64_t>(seen);
            const long long extra = seen - static_cast<long long>(lineStray[i]);
            const auto late = static_cast<long long>(lineLate[i]);
            const auto early = static_cast<long long>(lineOverdueShown[i]);
            const long long lowest = late - 2 * early - 2LL * lines_[i]->HangUpsWithUnreadBytes();
            const long long highest = 2 * late - early + static_cast<long long>(lineCorrupt[i]);
            if (extra < lowest || extra > highest) {
                ok = Fail("ComPort" + std::to_string(p + 1) + ": late frames " + std::to_string(seen) + ", stray frames sent " +
                          std::to_string(lineStray[i]) + ", answered late " + std::to_string(late) +
                          ", overdue shown " + std::to_string(early));
            }
        }
        std::printf("Soak: %d lines x %d slaves, %.0f s, seed %u\n", kLines, kSlavesPerLine, elapsed_, options_.seed);
        std::printf("  faults scripted:");
        for (auto& [name, count] : faultsScripted_) std::printf(" %s %d,", name.c_str(), count);
        std::printf(" lines reopened %d\n", reopens);
        std::printf("  requests sent %llu (%.1f/s), heard by the slaves %llu\n", ULL(sent), static_cast<double>(sent) / elapsed_,
                    ULL(total.heard));
        std::printf("  simulator: complete answers %llu, refusals %llu, corrupt answers %llu, overdue answers %llu, "
                    "silent %llu, hung up %llu\n",
                    ULL(total.complete), ULL(total.refused), ULL(total.corrupt), ULL(total.overdue), ULL(total.silent),
                    ULL(total.hungUp));
        std::printf("  station: answers shown %llu, invalid answers %llu, NACK lines %llu, failed-response lines %llu "
                    "(of which %llu requests never reached a slave)\n",
                    ULL(shown), ULL(invalidTotal), ULL(nack), ULL(failed), ULL(unheard));
        std::printf("  \"lost its device\" messages %d, \"not connected\" messages %d, other error lines %d, other "
                    "dialogs %d, tracker overflows %d, answer bytes dropped at hang-ups %llu\n",
                    lostDeviceMessages_, notConnectedMessages_, otherErrors_, otherDialogs_, trackerOverflows_,
                    ULL(dropped));
        std::printf("  timed by the station: answered late %llu, overdue answers shown %llu; late frames %llu, "
                    "stray frames sent %llu\n",
                    ULL(answeredLateTotal), ULL(overdueShownTotal), ULL(lateFrames), ULL(total.strayFrames));
        for (const std::string& note : timingNotes_) std::printf("    %s\n", note.c_str());
        std::printf("  CPU %.1f s in %.0f s (%.0f %%)\n", cpu_, elapsed_, 100.0 * cpu_ / elapsed_);
        // A few only: a station that misses answers as a rule is at fault.
        if (answeredLateTotal + overdueShownTotal > 5 + sent / 1000)
            ok = Fail("too many answers judged otherwise than sent: " + std::to_string(answeredLateTotal) + " late, " +
                      std::to_string(overdueShownTotal) + " overdue shown");
        if (trackerOverflows_ > 0) ok = Fail("the tracker filled up between two samples");
        if (reopens == 0) ok = Fail("no line hung up");
        return ok && otherErrors_ == 0 && otherDialogs_ == 0;
    }

    bool CheckMemory()
    {
        const long end = ResidentKb();
        std::printf("  RSS after warm-up %ld kB, at the end %ld kB (margin %ld MB)\n", rssStartKb_, end, options_.rssMarginMb);
        if (rssStartKb_ <= 0 || end <= 0) return Fail("RSS not readable");
        if (end > rssStartKb_ + options_.rssMarginMb * 1024) return Fail("resident memory grew");
        return true;
    }

    void SavePicture()
    {
        testsupport::ProcessEventsFor(100ms);
        const std::string file = testsupport::ArtefactDirectory() + "/soak_station.png";
        platform::WidgetPicture(*main_).save(QString::fromStdString(file));
    }

    void Stop()
    {
        testsupport::Dialogs().QueueAnswer(true);  // "Are you sure?" of the close
        main_->close();
        DestroyApplicationForms();
        std::fflush(stdout);
    }

    bool Fail(const std::string& text)
    {
        problems_.push_back(text);
        return false;
    }

    static unsigned long long ULL(std::uint64_t v) { return static_cast<unsigned long long>(v); }

    Options options_;
    std::mt19937 random_;
    testsupport::TestDirectory directory_{"soak"};
    std::vector<std::unique_ptr<sim::SimSlave>> lines_;
    TMainForm* main_ = nullptr;
    std::map<int, TMDIChild*> windows_;
    std::map<int, Reported> reported_;
    std::map<int, std::uint64_t> answersAtLastQuarter_;
    std::map<int, std::uint64_t> requestsAtLastQuarter_;
    std::map<int, bool> outAtLastQuarter_;
    std::map<std::string, int> faultsScripted_;
    std::vector<std::string> problems_;
    std::vector<std::string> timingNotes_;
    int otherErrors_ = 0;
    int otherDialogs_ = 0;
    int notConnectedMessages_ = 0;
    int lostDeviceMessages_ = 0;
    std::map<int, std::string> linkTargets_;
    int trackerOverflows_ = 0;
    long rssStartKb_ = -1;
    double startCpu_ = 0;
    double cpu_ = 0;
    double elapsed_ = 0;
    QElapsedTimer clock_;
};

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const Options options = ParseOptions(argc, argv);
    platform::StationApplication app(argc, argv);
    app.setApplicationName("KESTROVIA PC Pro");
    testsupport::InstallScriptedDialogs();
    platform::SeedRandom(options.seed);
    Soak soak(options);
    return soak.Run();
}
