// Benchmark: the station's main window. How long the start takes from
// creating the application-wide windows to the main window's first show
// having run, and what the station costs while it idles with 32 slave
// windows on one port to the simulated slaves: in Manual mode (nothing to
// do: the cost should be close to nothing) and in Auto mode (polling as fast
// as the line answers). CPU is the main thread's own and the whole
// process's (the process includes the simulated slaves' thread).
//
// Usage: bench_main_window [seconds per run]   (default 5)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Slave.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "sim/SimSlave.h"
#include "support/ProgramFolder.h"
#include "support/ScriptedDialogs.h"

namespace {

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for the given time.
void RunFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Idle {
    double mainCpuPercent = 0;
    double processCpuPercent = 0;
    std::uint64_t polls = 0;
};

Idle Measure(const std::vector<TMDIChild*>& windows, int seconds)
{
    auto answers = [&] {
        std::uint64_t n = 0;
        for (TMDIChild* w : windows) n += w->Poller.AnswersProcessed;
        return n;
    };
    RunFor(500);  // settle
    const std::uint64_t before = answers();
    const double main0 = ThreadCpuSeconds();
    const double process0 = ProcessCpuSeconds();
    RunFor(seconds * 1000);
    Idle idle;
    idle.mainCpuPercent = 100.0 * (ThreadCpuSeconds() - main0) / seconds;
    idle.processCpuPercent = 100.0 * (ProcessCpuSeconds() - process0) / seconds;
    idle.polls = answers() - before;
    return idle;
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::ProcessProgramFolder programFolder;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::InstallScriptedDialogs();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QElapsedTimer start;
    start.start();
    CreateApplicationForms();
    MainForm->show();
    while (!MainForm->WasShown()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double startMs = static_cast<double>(start.nsecsElapsed()) / 1e6;
    std::printf("start to main window shown: %.1f ms\n", startMs);

    sim::SimSlave line;
    for (int a = 1; a <= 32; ++a) {
        line.AddSlave(a, 1);
        line.SetInputData(a, 0, "5294CE4");
    }
    MainForm->PortSetupDialog = [](TCommPort*) { return true; };
    MainForm->VisualDelayTick = 1;
    MainForm->ComPort->GetConnection("ComPort1")->GetCommPort()->vSetDevicePath(line.DevicePath());
    MainForm->OpenPortCommand(1);
    if (!MainForm->ComPort->GetConnection("ComPort1")->GetConnected()) {
        std::fprintf(stderr, "cannot open %s\n", line.DevicePath().c_str());
        return 1;
    }
    std::vector<TMDIChild*> windows;
    for (int i = 0; i < 32; ++i) windows.push_back(MainForm->CreateSlave(1));

    const Idle manual = Measure(windows, seconds);
    std::printf("32 slave windows, Manual mode: main thread %.2f %% CPU, process %.2f %% CPU, %llu polls\n",
                manual.mainCpuPercent, manual.processCpuPercent, static_cast<unsigned long long>(manual.polls));
    for (TMDIChild* w : windows) w->SetUpdateMode(TSlavePoller::ModeAuto);
    const Idle automatic = Measure(windows, seconds);
    std::printf("32 slave windows, Auto mode:   main thread %.2f %% CPU, process %.2f %% CPU, %.1f polls/s\n",
                automatic.mainCpuPercent, automatic.processCpuPercent,
                static_cast<double>(automatic.polls) / seconds);
    for (TMDIChild* w : windows) w->SetUpdateMode(TSlavePoller::ModeManual);
    DestroyApplicationForms();
    return 0;
}
