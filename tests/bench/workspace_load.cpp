// Benchmark: the load of a 126-window workspace in this program's own main
// window, repeated, on the event dispatcher the station runs on.
//
// It makes 126 slave windows (one per address, on COM1 to COM8 in turn),
// saves them as a workspace, then closes all and loads that workspace again
// and again, and prints the wall and CPU time of each load (median and
// best), and the time of the workspace document's parse alone. It is the
// driver to run under a profiler: one process, nothing else running in it.
//
// Usage: bench_workspace_load [loads]   (default 10)
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/Xmlfile.h"
#include "mainwindow/Main.h"
#include "pronet/ProNetStations.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;

namespace {

constexpr int kWindows = 126;
constexpr int kLines = 8;

double ThreadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // The station's own dispatcher (see platform::StationApplication).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    const int loads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QApplication app(argc, argv);
    testsupport::InstallScriptedDialogs();
    pronettest::Station station("B0B0", "127.0.0.3", 0);
    TMainForm& form = *station.Form;
    for (int i = 0; i < kWindows; ++i) {
        TMDIChild* child = form.CreateSlave(1);
        if (!child) return 1;
        child->SetConnectionType(static_cast<std::uint8_t>(i % kLines));
    }
    testsupport::ProcessEventsFor(500ms);
    const std::string file = (station.Directory.Path() / "load.vwp").string();
    if (!form.SaveWorkspace(file)) return 1;

    std::vector<double> wall;
    std::vector<double> cpu;
    for (int run = 0; run < loads; ++run) {
        testsupport::Dialogs().QueueAnswer(true);
        form.MenuItemClicked("MenuItem13");
        testsupport::WaitFor([&] { return form.SlaveWindows().empty(); }, 30s);
        // Closed windows delete themselves from the event loop, which this
        // program does not run: without this they would pile up load after load.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testsupport::ProcessEventsFor(100ms);
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = ThreadCpuSeconds();
        form.LoadWorkspace(file, false);
        cpu.push_back(ThreadCpuSeconds() - cpu0);
        wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        if (static_cast<int>(form.SlaveWindows().size()) != kWindows) {
            std::fprintf(stderr, "the workspace loaded %zu windows\n", form.SlaveWindows().size());
            return 1;
        }
        // Past the second after which a load gives its freed heap back, so that
        // each load starts, as the station's own does, without pages at hand.
        testsupport::ProcessEventsFor(1200ms);
    }

    // The parse alone: the document of the workspace, read from its text.
    form.WPLoader.LoadFromFile(file);
    const std::string text = form.WPLoader.Data();
    std::vector<double> parse;
    for (int run = 0; run < std::max(loads, 20); ++run) {
        const double cpu0 = ThreadCpuSeconds();
        TXMLFile document;
        document.LoadFromString(text);
        parse.push_back(ThreadCpuSeconds() - cpu0);
    }

    std::printf("workspace load, %d windows, %d loads: median %.3f s (%.3f s CPU), best %.3f s (%.3f s CPU)\n",
                kWindows, loads, Median(wall), Median(cpu), *std::min_element(wall.begin(), wall.end()),
                *std::min_element(cpu.begin(), cpu.end()));
    std::printf("workspace document parse (%zu bytes, parse and delete): median %.2f ms CPU, best %.2f ms\n",
                text.size(), Median(parse) * 1e3, *std::min_element(parse.begin(), parse.end()) * 1e3);
    return 0;
}
