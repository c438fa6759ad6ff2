// Benchmark: how many polls a second slave windows in Auto mode achieve
// through the real stack and serial connections, with simulated slaves that
// answer at once on pseudo-terminals: one window on one port, then eight
// windows on eight ports together. Printed beside the time the frames of
// one poll need on a real line at the port's baud rate. Last, a healthy
// port beside a port whose slave answers every request 270 ms after the
// answer time (after the next poll would have gone out): the healthy port's
// rate, and how many of the late slave's answers the station took (each is
// the answer to the request before).
//
// Usage: bench_slave_polls [seconds per run]   (default 5)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Slave.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "components/Commporttools.h"
#include "sim/SimSlave.h"
// The test's main-window side (tests/app): stack, routes, IDs, tracker lines.
#include "app/SlaveTestSupport.h"
#include "support/ProgramFolder.h"

namespace {

struct RunResult {
    double pollsPerSecond = 0;
    std::uint64_t polls = 0;
    int errors = 0;
};

// Opens "ComPort<n>" on the simulated line and a window on it for slave 1.
TMDIChild* OpenLineWithSlave(slavetest::TestServices& services, QMdiArea& area, int n, sim::SimSlave& line)
{
    TCommStack& stack = *services.stack;
    const std::string name = "ComPort" + std::to_string(n);
    stack.ComPort->GetConnection(name)->GetCommPort()->vSetDevicePath(line.DevicePath());
    stack.ComPort->OpenPort(name);
    if (!stack.ComPort->GetConnection(name)->GetConnected()) {
        std::fprintf(stderr, "cannot open %s\n", line.DevicePath().c_str());
        std::exit(1);
    }
    return slavetest::OpenSlave(services, area, 1, static_cast<std::uint8_t>(n - 1), 1);
}

// Puts the windows in Auto mode and runs the event loop for the given
// time; returns the seconds it ran.
double RunInAuto(const std::vector<TMDIChild*>& children, int seconds)
{
    for (TMDIChild* child : children) child->SetUpdateMode(TSlavePoller::ModeAuto);
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    loop.exec();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Runs `windows` Auto-mode windows, each alone on its own port, for the
// given time and counts the answers they processed.
RunResult Run(int windows, int seconds)
{
    slavetest::TestServices services(true);
    std::vector<std::unique_ptr<sim::SimSlave>> lines;
    QMdiArea area;
    area.resize(1600, 1000);
    area.show();
    std::vector<TMDIChild*> children;
    for (int n = 1; n <= windows; ++n) {
        auto line = std::make_unique<sim::SimSlave>();
        line->AddSlave(1, 1);
        line->SetInputData(1, 0, "5294CE4");
        // Every slave sits alone on its line, so all may use address 1.
        children.push_back(OpenLineWithSlave(services, area, n, *line));
        lines.push_back(std::move(line));
    }
    const double elapsed = RunInAuto(children, seconds);

    RunResult result;
    for (TMDIChild* child : children) {
        result.polls += child->Poller.AnswersProcessed;
        child->SetUpdateMode(TSlavePoller::ModeManual);
        child->CloseSilently = true;
    }
    result.pollsPerSecond = static_cast<double>(result.polls) / elapsed;
    for (const std::string& line : services.tracker) result.errors += line.rfind("2 ", 0) == 0 ? 1 : 0;
    area.closeAllSubWindows();
    QCoreApplication::processEvents();
    return result;
}

struct LateRunResult {
    double healthyPerSecond = 0;
    double latePerSecond = 0;  // requests to the late slave
    std::uint64_t lateRequests = 0;
    std::uint64_t lateTaken = 0;  // answers the station took from the late slave
};

// A healthy window on "ComPort1" beside a window on "ComPort2" whose slave
// answers every request lateBy after the answer time.
LateRunResult RunBesideALateSlave(int seconds, std::uint32_t answerTime, std::uint32_t lateBy)
{
    slavetest::TestServices services(true);
    TCommStack& stack = *services.stack;
    stack.ComPort->SetAlarmTime(answerTime);
    QMdiArea area;
    area.resize(1600, 1000);
    area.show();
    sim::SimSlave healthy;
    sim::SimSlave late;
    healthy.AddSlave(1, 1);
    late.AddSlave(1, 1);
    late.SetBehaviour(1, sim::Reply::Late);
    late.SetLateDelay(std::chrono::milliseconds(answerTime + lateBy));
    std::vector<TMDIChild*> children;
    int n = 0;
    for (sim::SimSlave* line : {&healthy, &late}) {
        ++n;
        children.push_back(OpenLineWithSlave(services, area, n, *line));
    }
    const double elapsed = RunInAuto(children, seconds);

    LateRunResult result;
    result.healthyPerSecond = static_cast<double>(children[0]->Poller.AnswersProcessed) / elapsed;
    result.lateRequests = children[1]->Poller.RequestsSent;
    result.lateTaken = children[1]->Poller.AnswersProcessed;
    result.latePerSecond = static_cast<double>(result.lateRequests) / elapsed;
    for (TMDIChild* child : children) {
        child->SetUpdateMode(TSlavePoller::ModeManual);
        child->CloseSilently = true;
    }
    area.closeAllSubWindows();
    QCoreApplication::processEvents();
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    // Bytes of one poll on the line: the GET frame, the acknowledgement and
    // the SET answer, each between the start and end bytes.
    const std::size_t bytes = (2 + std::string("010003GETDF05").size()) + (2 + std::string("01006").size()) +
                              (2 + std::string("0100FFF0ASET5294CE4EC39").size());
    const TCommPort port;
    const std::string baudText = strGetBaudRateText(static_cast<std::uint8_t>(port.tdGetBaudRate()));
    const double baud = std::atof(baudText.c_str());
    const double lineMs = baud > 0 ? static_cast<double>(bytes) * 10.0 * 1000.0 / baud : 0.0;
    const double periodMs = TSlavePoller::AutoPeriod;

    std::printf("Auto-mode polls through the stack on pseudo-terminals, %d s per run\n", seconds);
    std::printf("one poll on the line: %zu bytes = %.1f ms at %s baud (8N1); Auto period %.0f ms after each answer\n",
                bytes, lineMs, baudText.c_str(), periodMs);
    std::printf("  bound on a real line: %.2f polls/s per window\n", 1000.0 / (periodMs + lineMs));
    const RunResult one = Run(1, seconds);
    std::printf("  1 window,  1 port : %7.2f polls/s (%llu polls, %d errors)\n", one.pollsPerSecond,
                static_cast<unsigned long long>(one.polls), one.errors);
    const RunResult eight = Run(8, seconds);
    std::printf("  8 windows, 8 ports: %7.2f polls/s together, %.2f per window (%llu polls, %d errors)\n",
                eight.pollsPerSecond, eight.pollsPerSecond / 8.0, static_cast<unsigned long long>(eight.polls),
                eight.errors);
    const std::uint32_t answerTime = 300;
    const std::uint32_t lateBy = 270;
    const LateRunResult beside = RunBesideALateSlave(seconds, answerTime, lateBy);
    std::printf("  healthy port beside a slave %u ms late (answer time %u ms): %7.2f polls/s\n", lateBy, answerTime,
                beside.healthyPerSecond);
    std::printf("  the late slave: %.2f requests/s, %llu requests, %llu answers taken\n", beside.latePerSecond,
                static_cast<unsigned long long>(beside.lateRequests),
                static_cast<unsigned long long>(beside.lateTaken));
    return 0;
}
