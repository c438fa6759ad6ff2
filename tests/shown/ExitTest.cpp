// File, Exit ends the station program whatever tool windows show: the
// program is started as a process on the virtual display with its window
// manager, every tool window is opened from the menus with the keyboard,
// and File, Exit is chosen; the process must end and its pro-network server
// must stop listening. Ten times in a row. SIGTERM and SIGINT end it the
// same way: the settings closed with a good shutdown, the server port free.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <filesystem>
#include <chrono>
#include <string>

#include "core/Definitions.h"
#include "components/Protector.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "shown/ShownDisplay.h"
#include "support/FreePort.h"
#include "support/StationProgram.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

using shown::XdoTool;

// The names of the visible windows of the process, one a line.
std::string WindowNames(qint64 pid)
{
    std::string names;
    const std::string out = XdoTool({"search", "--onlyvisible", "--pid", QString::number(pid)});
    for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        names += XdoTool({"getwindowname", QString::fromStdString(out.substr(at, end - at))});
    return names;
}


using testsupport::FreePort;

bool Listens(std::uint16_t port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(200);
}

// One menu item chosen from the keyboard in the main window: the keys that
// open its menu, the item's place below the first, Enter.
struct MenuItem {
    const char* title;  // of the window it shows
    QStringList menuKeys;
    int downs;
};

// Every tool window the menus show (the modal ones are dialogs, not tool
// windows). Window: Show Action Log, Show Route List, (Show Channel
// Selector), Show Map View, Show Action List, Show E-Mail Console. Help:
// Show DataTracker, Show CommPort Data Log, (Show ProtocolWin), Show
// CommStackView. Master Config (no Alt key of its own: right of File): eight
// port menus, then Pro Network.
const MenuItem kToolWindows[] = {
    {"Action Log", {"alt+w"}, 0},
    {"Route List Editor", {"alt+w"}, 1},
    {"Map View", {"alt+w"}, 3},
    {"Action List", {"alt+w"}, 4},
    {"Send E-Mail Message", {"alt+w"}, 5},
    {"DataTracker", {"alt+h"}, 0},
    {"CommPort Data Log", {"alt+h"}, 1},
    {"Communications Stack View", {"alt+h"}, 3},
    {"Pro Network View", {"alt+f", "Right"}, 8},
};

// The GOOD_SHUTDOWN mark of a Settings.dat; -1 when unreadable.
int GoodShutdownMark(const std::filesystem::path& file)
{
    TProtector settings = testsupport::SettingsContainer();
    settings.LoadFromFile(file.string());
    if (!settings.ValidKeyFile()) return -1;
    TXMLFile document;
    document.LoadFromString(settings.Data());
    const TXMLNode* boot = document.GetNode("AUTO_BOOT", false);
    return boot ? std::stoi(boot->strGetAttributeValue("GOOD_SHUTDOWN", "-1")) : -1;
}

struct StopSignalCase {
    const char* name;
    int signalNumber;
};
void PrintTo(const StopSignalCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public ::testing::TestWithParam<StopSignalCase> {};

// Started offscreen as a service manager would start it; the signal comes
// while it runs with its server open, twice in a row.
TEST_P(StopSignal, EndsTheProgramAsFileExitDoes)
{
    testsupport::StationProgram program(QCoreApplication::applicationDirPath().toStdString(), "signal_station");
    ASSERT_TRUE(program.Ready) << "the station program is built beside the tests";
    const std::uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    const std::filesystem::path settingsFile = program.Path / "Settings.dat";
    testsupport::SettingsContainer().SaveToFile(settingsFile.string(), testsupport::AutoStartSettings("", port, true));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        QProcess station;
        shown::StartStationProgram(station, program, "offscreen");
        ASSERT_TRUE(station.waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return Listens(port); }, 30s)) << station.readAllStandardError().toStdString();
        // While it runs the mark says the station has not closed.
        EXPECT_EQ(GoodShutdownMark(settingsFile), 0);

        ::kill(static_cast<pid_t>(station.processId()), GetParam().signalNumber);
        const bool ended = shown::EndedByItself(station);
        EXPECT_TRUE(ended) << station.readAllStandardError().toStdString();
        if (!ended) break;
        // Not killed by the signal: the program ended itself.
        EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(station.exitCode(), 0);
        EXPECT_EQ(GoodShutdownMark(settingsFile), 1);
        EXPECT_FALSE(Listens(port)) << "the server stopped";
        // The server's port is free for the next start.
        QTcpServer again;
        EXPECT_TRUE(again.listen(QHostAddress("127.0.0.1"), port));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopSignalCase{"Terminate", SIGTERM}, StopSignalCase{"Interrupt", SIGINT}),
                         [](const ::testing::TestParamInfo<StopSignalCase>& info) { return std::string(info.param.name); });

TEST(Exit, FileExitEndsTheProgramWithEveryToolWindowShownTenTimes)
{
    if (!shown::WithWindowManager())
        GTEST_SKIP() << "needs the virtual display with a window manager (Xvfb, openbox, xdotool)";
    testsupport::StationProgram program(QCoreApplication::applicationDirPath().toStdString(), "exit_station");
    ASSERT_TRUE(program.Ready) << "the station program is built beside the tests";
    const std::uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    // The server opens at start, so that the exit must stop it.
    testsupport::SettingsContainer().SaveToFile((program.Path / "Settings.dat").string(),
                                                testsupport::AutoStartSettings("", port, true));

    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        QProcess station;
        shown::StartStationProgram(station, program, "xcb");
        ASSERT_TRUE(station.waitForStarted(5000));
        const qint64 pid = station.processId();
        std::string mainWindow;
        ASSERT_TRUE(WaitFor([&] {
            mainWindow = XdoTool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "^Kestrovia PC Pro v"});
            return !mainWindow.empty();
        }, 30s)) << station.readAllStandardError().toStdString();
        mainWindow = mainWindow.substr(0, mainWindow.find('\n'));
        ASSERT_TRUE(WaitFor([&] { return Listens(port); }, 30s)) << "the server opens at start";

        auto showing = [&](const char* title) {
            return !XdoTool({"search", "--onlyvisible", "--pid", QString::number(pid), "--name",
                          "^" + QString(title) + "$"})
                        .empty();
        };
        // The open server shows its view at start; the menus are used after it.
        EXPECT_TRUE(WaitFor([&] { return showing("Pro Network View"); }, 30s));
        for (const MenuItem& item : kToolWindows) {
            // A window that came up meanwhile may take the keys: once more then.
            for (int attempt = 0; attempt < 3 && !showing(item.title); ++attempt) {
                XdoTool({"windowactivate", "--sync", QString::fromStdString(mainWindow)});
                QStringList keys{"key", "--clearmodifiers", "--delay", "20"};
                keys << item.menuKeys;
                for (int i = 0; i < item.downs; ++i) keys << "Down";
                keys << "Return";
                XdoTool(keys);
                WaitFor([&] { return showing(item.title); });
            }
            EXPECT_TRUE(showing(item.title)) << item.title << " did not show; shown:\n" << WindowNames(pid);
        }

        // File, Exit from the keyboard: no slave is open, so no question.
        XdoTool({"windowactivate", "--sync", QString::fromStdString(mainWindow)});
        XdoTool({"key", "--clearmodifiers", "--delay", "20", "alt+f", "x"});
        const bool ended = station.waitForFinished(20000);
        EXPECT_TRUE(ended) << "the process still runs with these windows shown:\n" << WindowNames(pid);
        if (!ended && !shown::EndedByItself(station)) break;
        EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(station.exitCode(), 0);
        EXPECT_FALSE(Listens(port)) << "the server stopped";
    }
}

}  // namespace
