// The main window as an operator drives it: start, the port tool bar over a
// pseudo-terminal with the simulated slave, new slave windows that poll,
// their places, addresses and clean-up, the master address, the menus, the
// About box, and a close with slaves polling.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "app/Form_SelectSlaveTypeDialog.h"
#include "app/SlaveFrame.h"
#include "app/VarixPort.h"
#include "app/VarixRoute.h"
#include "app/about.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "components/Led.h"
#include "components/Xmlfile.h"
#include "core/DovraBase.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "platform/Application.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"
#include "platform/WindowColors.h"
#include "sim/SimSlave.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "mainwindow/StationTestSupport.h"
#include "support/Wait.h"
#include "alarms/Form_SendEMail.h"
#include "tools/DataTracker.h"
#include "tools/Form_ProNetworkView.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        order = stationtest::StartStation(directory.Path().string(), [](TMainForm* m) { m->resize(1024, 768); });
        main = MainForm;
        ASSERT_TRUE(main->WasShown());
    }
    void TearDown() override { DestroyApplicationForms(); }

    TComPortConnection* Connection(int port) const
    {
        return main->ComPort->GetConnection("ComPort" + std::to_string(port));
    }
    void OpenPort(int port, const sim::SimSlave& line)
    {
        Connection(port)->GetCommPort()->vSetDevicePath(line.DevicePath());
        main->MenuAction("MenuItem2" + std::to_string(port) + "1")->trigger();
        ASSERT_TRUE(Connection(port)->GetConnected());
    }
    static bool Idle(TMDIChild* child) { return !child->Poller.Busy() && !child->Poller.AwaitingAnswer(); }
    QPoint Corner(TMDIChild* child) const { return TMainForm::OuterWindow(child)->pos(); }

    testsupport::TestDirectory directory{"mainwindow"};
    std::vector<std::string> order;
    TMainForm* main = nullptr;
};

TEST_F(MainWindowTest, StartsIntoTheMainWindow)
{
    EXPECT_EQ(order, (std::vector<std::string>{"TMainForm", "TSettingsForm", "TDataTracker", "TAboutBox",
                                               "TUnitConversion", "TRouteListEditor", "TVisualDelay",
                                               "TActionLogForm", "TChannelSelector", "TSelectSlaveTypeDialogForm", "TSafeModeSettingsForm",
                                               "TSendEMailForm", "TActionEditorForm", "TActionListViewForm",
                                               "TProNetworkView", "TCommStackView", "TCommPortDataLogForm",
                                               "TMapViewForm"}));
    // The caption is the edition's title constant and the version text.
    EXPECT_EQ(platform::ToBytes(main->windowTitle()), "KESTROVIA PC Pro v1.20.7");
    EXPECT_EQ(main->minimumWidth(), 786);
    main->resize(500, 400);
    EXPECT_GE(main->width(), 786);
    EXPECT_EQ(main->StatusPanelText(1), "Master address: 0");
    EXPECT_EQ(main->ProgramId.size(), 4u);
    EXPECT_EQ(main->StatusPanelText(2), "Program ID: " + main->ProgramId);
    EXPECT_EQ(main->CommStack->ProgramId, main->ProgramId);
    // Factory mode starts on: its Help items show.
    for (const char* name : {"ShowCommStackViewMenuItem", "ShowProtocolWindowMenuItem", "ChangeProgramIdMenuItem"})
        EXPECT_TRUE(main->MenuAction(name)->isVisible()) << name;
    // Ports start closed: only Open is enabled.
    for (int p = 1; p <= 8; ++p) {
        const std::string base = "MenuItem2" + std::to_string(p);
        EXPECT_TRUE(main->MenuAction(base + "1")->isEnabled()) << p;
        EXPECT_FALSE(main->MenuAction(base + "2")->isEnabled()) << p;
        EXPECT_FALSE(main->MenuAction(base + "3")->isEnabled()) << p;
    }
    EXPECT_TRUE(main->PortToolBar()->isVisible());
    // No BETA notice for a release version.
    EXPECT_TRUE(testsupport::Dialogs().Texts("information").empty());
}

TEST_F(MainWindowTest, PortToolBarFollowsThePort)
{
    sim::SimSlave line;
    line.AddSlave(1, 1);
    auto* led = main->findChild<TLed*>("ComPort1ConnectionLed");
    auto* baud = main->findChild<QLabel*>("ComPort1BaudRateLabel");
    auto* com = main->findChild<QLabel*>("ComPort1ComLabel");
    ASSERT_TRUE(led && baud && com);
    EXPECT_FALSE(led->bGetLedState());
    // A cancelled setup dialog leaves the port closed.
    main->PortSetupDialog = [](TCommPort*) { return false; };
    main->MenuAction("MenuItem211")->trigger();
    EXPECT_FALSE(Connection(1)->GetConnected());
    main->PortSetupDialog = [](TCommPort* port) {
        port->vSetBaudRate(br19200);
        return true;
    };
    OpenPort(1, line);
    EXPECT_TRUE(led->bGetLedState());
    EXPECT_EQ(platform::ToBytes(baud->text()), "19200");
    EXPECT_EQ(platform::ToBytes(com->text()), "COM1");
    EXPECT_FALSE(main->MenuAction("MenuItem211")->isEnabled());
    EXPECT_TRUE(main->MenuAction("MenuItem212")->isEnabled());
    EXPECT_TRUE(main->MenuAction("MenuItem213")->isEnabled());

    main->MenuAction("MenuItem212")->trigger();
    EXPECT_FALSE(Connection(1)->GetConnected());
    ASSERT_TRUE(WaitFor([&] { return !led->bGetLedState(); }, 30s));
    EXPECT_TRUE(main->MenuAction("MenuItem211")->isEnabled());
    EXPECT_FALSE(main->MenuAction("MenuItem212")->isEnabled());
}

TEST_F(MainWindowTest, NewSlavesPollTheSimulatedSlaveAndClosingOneCleansUp)
{
    sim::SimSlave line;
    line.AddSlave(1, 4);
    line.AddSlave(2, 1);
    line.SetInputData(2, 0, "5294CE4");
    OpenPort(1, line);

    // New slave: the type dialog offers Varix 100; the operator picks Nubra 100.
    {
        testsupport::ModalDriver<TSelectSlaveTypeDialogForm> driver([](TSelectSlaveTypeDialogForm* form) {
            form->NB100ButtonClick();
            form->Button4Click();
        });
        main->MenuAction("MenuItem15")->trigger();
        EXPECT_TRUE(driver.Acted());
    }
    ASSERT_EQ(main->SlaveList->GetCount(), 1u);
    TMDIChild* nubra = main->SlaveList->GetData(0);
    EXPECT_EQ(nubra->Frame(0)->DeviceType, 4);
    EXPECT_EQ(nubra->Poller.SlaveAddress, 1u);
    EXPECT_EQ(nubra->Caption(), "Nubra 100 1");
    EXPECT_EQ(nubra->SlaveId.substr(0, 4), main->ProgramId);
    EXPECT_EQ(Corner(nubra), QPoint(0, 0));
    EXPECT_EQ(main->SlaveList->Find(nubra->SlaveId), nubra);

    // Cancel creates nothing.
    {
        testsupport::ModalDriver<TSelectSlaveTypeDialogForm> driver(
            [](TSelectSlaveTypeDialogForm* form) { form->Button5Click(); });
        main->NewButtonPressed();
    }
    EXPECT_EQ(main->SlaveList->GetCount(), 1u);

    TMDIChild* varix = main->CreateSlave(1);
    ASSERT_TRUE(varix);
    EXPECT_EQ(varix->Poller.SlaveAddress, 2u);
    EXPECT_EQ(Corner(varix), QPoint(20, 20));
    EXPECT_EQ(varix->width(), 337);
    EXPECT_EQ(main->ChildWindowCount(), 2);

    // Both poll in Auto mode; the Varix window shows its inputs.
    nubra->SetUpdateMode(TSlavePoller::ModeAuto);
    varix->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor(
        [&] { return varix->Poller.AnswersProcessed > 2 && nubra->Poller.AnswersProcessed > 2; }, 30s));
    EXPECT_EQ(varix->Frame(0)->Port(PI::AI1)->Value, 660u);
    EXPECT_EQ(varix->Poller.SlaveAlarm, 0);
    EXPECT_EQ(nubra->Poller.SlaveAlarm, 0);
    // The port's traffic reaches the tracker as sent lines.
    bool sent = false;
    for (const std::string& l : DataTracker->Log().Lines) sent = sent || l.find("TX: ") != std::string::npos;
    EXPECT_TRUE(sent);

    // A route from the Nubra window's input to the Varix window's output
    // goes with the closing window, and so do its IDs and its address.
    TVarixPort* source = nubra->Frame(0)->Port(PI::DI1);
    TVarixPort* target = varix->Frame(0)->Port(PI::DO1);
    main->RouteList->AddRoute(source, target);
    ASSERT_EQ(main->RouteList->GetCount(), 1u);
    const std::string nubraId = nubra->SlaveId;
    const std::size_t idsBefore = main->SharedIdList.size();
    nubra->SetUpdateMode(TSlavePoller::ModeManual);
    testsupport::Dialogs().QueueAnswer(true);  // "Are you sure you want to close slave?"
    TMainForm::OuterWindow(nubra)->close();
    EXPECT_EQ(main->SlaveList->GetCount(), 1u);
    EXPECT_EQ(main->SlaveList->Find(nubraId), nullptr);
    EXPECT_EQ(main->RouteList->GetCount(), 0u);
    EXPECT_FALSE(main->SIDList.Contains(1));
    EXPECT_LT(main->SharedIdList.size(), idsBefore);
    for (const std::string& id : main->SharedIdList) EXPECT_NE(id.substr(0, 8), nubraId);
    ASSERT_TRUE(WaitFor([&] { return main->ChildWindowCount() == 1; }, 30s));

    // The freed address is taken again; (0, 0) stays blocked by the corner
    // of the window at (20, 20), which lies on its square's edge.
    TMDIChild* third = main->CreateSlave(5);
    ASSERT_TRUE(third);
    EXPECT_EQ(Corner(third), QPoint(40, 40));
    EXPECT_EQ(third->Poller.SlaveAddress, 1u);
}

// A slave window made on an open port shows its Operation bar in the
// connected colour as its status bar says "Connected", before any answer; a
// change to a closed port turns both back. Its sub-window offers the system
// menu and close only.
TEST_F(MainWindowTest, NewSlaveWindowShowsItsConnectionFromTheStart)
{
    sim::SimSlave line;
    OpenPort(1, line);
    TMDIChild* child = main->CreateSlave(1);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->StatusPanelText(4), "Connected");
    EXPECT_EQ(child->OperationLed()->OFFColor(), platform::clLime) << "before any answer";
    EXPECT_TRUE(child->OperationLed()->Enabled());

    child->SetConnectionType(1);  // "ComPort2", closed
    EXPECT_EQ(child->StatusPanelText(4), "Disconnected");
    EXPECT_EQ(child->OperationLed()->OFFColor(), platform::clSilver);

    auto* sub = qobject_cast<QMdiSubWindow*>(TMainForm::OuterWindow(child));
    ASSERT_TRUE(sub);
    const Qt::WindowFlags flags = sub->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // A double click on the title does not maximise it either.
    const QSize size = sub->size();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(20, 8), sub->mapToGlobal(QPointF(20, 8)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sub, &click);
    EXPECT_FALSE(sub->isMaximized());
    EXPECT_EQ(sub->size(), size);
}

// The icons of a slave sub-window's system menu are one copy for all the
// windows, not a picture read again for each.
TEST_F(MainWindowTest, SlaveSubWindowsShareTheirTitleBarIcons)
{
    std::vector<QMenu*> menus;
    for (int i = 0; i < 2; ++i) {
        TMDIChild* child = main->CreateSlave(1);
        ASSERT_TRUE(child);
        auto* sub = qobject_cast<QMdiSubWindow*>(TMainForm::OuterWindow(child));
        ASSERT_TRUE(sub && sub->systemMenu());
        menus.push_back(sub->systemMenu());
    }
    const QList<QAction*> first = menus[0]->actions();
    const QList<QAction*> second = menus[1]->actions();
    ASSERT_EQ(first.size(), second.size());
    int icons = 0;
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (first[i]->icon().isNull()) continue;
        ++icons;
        EXPECT_FALSE(first[i]->icon().pixmap(16, 16).isNull()) << first[i]->text().toStdString();
        EXPECT_EQ(first[i]->icon().cacheKey(), second[i]->icon().cacheKey()) << first[i]->text().toStdString();
    }
    EXPECT_GE(icons, 4);
}

TEST_F(MainWindowTest, ClosingThePortAndTheStationWhileSlavesPoll)
{
    sim::SimSlave line;
    line.AddSlave(1, 1);
    line.AddSlave(2, 4);
    OpenPort(1, line);
    TMDIChild* a = main->CreateSlave(1);
    TMDIChild* b = main->CreateSlave(4);
    a->SetUpdateMode(TSlavePoller::ModeAuto);
    b->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor([&] { return a->Poller.AnswersProcessed > 0 && b->Poller.AnswersProcessed > 0; }, 30s));
    // Close: the windows on that port turn to Manual, the port closes.
    main->MenuAction("MenuItem212")->trigger();
    EXPECT_FALSE(Connection(1)->GetConnected());
    EXPECT_EQ(a->Poller.UpdateMode, TSlavePoller::ModeManual);
    EXPECT_EQ(b->Poller.UpdateMode, TSlavePoller::ModeManual);
    EXPECT_FALSE(a->Poller.SetPending);
    ASSERT_TRUE(WaitFor([&] { return a->StatusPanelText(4) == "Disconnected"; }, 30s));

    // Open again, poll, and end the station in the middle of it: a second
    // port (closed by its own worker) too.
    sim::SimSlave second;
    OpenPort(1, line);
    OpenPort(2, second);
    TMDIChild* c = main->CreateSlave(1);
    second.AddSlave(static_cast<int>(c->Poller.SlaveAddress), 1);
    c->SetConnectionType(1);
    a->SetUpdateMode(TSlavePoller::ModeAuto);
    c->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor([&] { return c->Poller.AnswersProcessed > 0; }, 30s));
    // The polls are answered: nothing waits out the time a port's close may
    // take, made ten minutes here (a close that waited it would hold the
    // test far beyond CTest's time-out). The time it took is printed.
    main->PortCloseWaitMs = 600000;
    const auto start = std::chrono::steady_clock::now();
    main->close();
    EXPECT_EQ(main->SlaveList->GetCount(), 0u);
    EXPECT_FALSE(Connection(2)->GetConnected());
    EXPECT_EQ(main->GoodShutdown, 1);
    DestroyApplicationForms();
    std::printf("[ figures ] the station closed in %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
}

// A port opened through its ports/COMn link loses its device and waits for
// it under that name only, with its lamp dark: the link vanishes and is made
// again (as the simulator's Ctrl+C and a new start do); the device the link
// leads through goes and comes back (as /dev/serial/by-id/... leads to
// /dev/ttyUSB0); the link is left dangling to the lost pseudo-terminal's
// number, which another program's terminal takes meanwhile: that terminal is
// never opened, and the port opens once the link is made again.
enum class DeviceBack { LinkMadeAgain, DeviceNodeBack, NumberTakenThenRelinked };
struct LostLinkCase {
    const char* name;
    bool throughDevice;  // ports/COM1 -> ttyUSB0 -> line, else ports/COM1 -> line
    DeviceBack back;
};
void PrintTo(const LostLinkCase& c, std::ostream* os) { *os << c.name; }

class LostLinkTest : public MainWindowTest, public ::testing::WithParamInterface<LostLinkCase> {};

TEST_P(LostLinkTest, PortWaitsForItsOwnDevice)
{
    namespace fs = std::filesystem;
    const LostLinkCase& c = GetParam();
    sim::SimSlave line;
    main->LostPortRetryMs = 200;
    const fs::path link = fs::path(platform::ProgramDirectory()) / "ports" / "COM1";
    const fs::path device = directory.Path() / "ttyUSB0";
    fs::create_directories(link.parent_path());
    fs::remove(link);
    if (c.throughDevice) {
        fs::create_symlink(line.DevicePath(), device);
        fs::create_symlink(device, link);
    } else {
        fs::create_symlink(line.DevicePath(), link);
    }
    TCommPort* port = Connection(1)->GetCommPort();
    port->vSetDevicePath(std::string());
    port->vSetComPort(cpCOM01);
    ASSERT_EQ(port->strGetDevicePath(), link.string());
    main->MenuAction("MenuItem211")->trigger();
    ASSERT_TRUE(Connection(1)->GetConnected());
    auto* lamp = main->findChild<TLed*>("ComPort1ConnectionLed");
    ASSERT_NE(lamp, nullptr);
    TMDIChild* w = main->CreateSlave(1);
    const int address = static_cast<int>(w->Poller.SlaveAddress);
    line.AddSlave(address, 1);
    w->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed > 0; }, 30s));
    testsupport::Dialogs().Clear();

    // The device goes.
    const std::string lostNode = line.DevicePath();
    if (c.back == DeviceBack::LinkMadeAgain) fs::remove(link);
    if (c.back == DeviceBack::DeviceNodeBack) fs::remove(device);
    line.ScriptNext(address, sim::Reply::HangUp);
    ASSERT_TRUE(WaitFor([&] { return Connection(1)->GetLost(); }, 30s));
    ASSERT_NE(line.LinePath(), lostNode);
    // Another program's terminal under the lost number (the numbers are
    // given lowest first; another test may take it before us: then that
    // one is the other program).
    std::vector<int> otherTerminals;
    int takenMaster = -1;
    if (c.back == DeviceBack::NumberTakenThenRelinked) {
        for (int i = 0; i < 64 && takenMaster < 0; ++i) {
            int master = -1, slave = -1;
            char name[128] = {};
            if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) break;
            otherTerminals.push_back(master);
            otherTerminals.push_back(slave);
            if (name == lostNode) takenMaster = master;
        }
        RecordProperty("LostNumberTakenHere", takenMaster >= 0 ? "yes" : "by another process");
    }
    // Away for a number of retries: the port waits, dark.
    testsupport::ProcessEventsFor(1500ms);
    EXPECT_FALSE(Connection(1)->GetConnected());
    EXPECT_TRUE(Connection(1)->GetLost());
    EXPECT_FALSE(lamp->bGetLedState());
    if (takenMaster >= 0) {
        char buffer[64];
        ::fcntl(takenMaster, F_SETFL, ::fcntl(takenMaster, F_GETFL) | O_NONBLOCK);
        EXPECT_LT(::read(takenMaster, buffer, sizeof buffer), 1) << "the station wrote into another terminal";
    }
    for (int fd : otherTerminals) ::close(fd);

    // Back under its name: polled again.
    const std::uint64_t answered = w->Poller.AnswersProcessed;
    if (c.back == DeviceBack::DeviceNodeBack) {
        fs::create_symlink(line.LinePath(), device);
    } else {
        fs::remove(link);
        fs::create_symlink(line.LinePath(), link);
    }
    // At a retry of the lost-port watch (its pauses are tested on a driven
    // clock in LostPortWatchTest).
    ASSERT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed > answered; }, 30s));
    EXPECT_TRUE(Connection(1)->GetConnected());
    EXPECT_FALSE(Connection(1)->GetLost());
    EXPECT_TRUE(lamp->bGetLedState());
    // One message for the loss, none for the retries.
    const std::vector<std::string> errors = testsupport::Dialogs().Texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ComPort1 lost its device!"), std::string::npos) << errors[0];
    w->SetUpdateMode(TSlavePoller::ModeManual);
}

INSTANTIATE_TEST_SUITE_P(
    Device, LostLinkTest,
    ::testing::Values(LostLinkCase{"LinkVanishesAndComesBack", false, DeviceBack::LinkMadeAgain},
                      LostLinkCase{"DanglingLinkWhoseTargetComesBack", true, DeviceBack::DeviceNodeBack},
                      LostLinkCase{"DanglingLinkWhoseNumberAnotherTerminalTakes", false,
                                   DeviceBack::NumberTakenThenRelinked}),
    [](const ::testing::TestParamInfo<LostLinkCase>& info) { return std::string(info.param.name); });

// The serial device goes away under 15 windows in Auto (a USB adapter reset
// or unplugged) and comes back. One message for the port; every window shows
// its failed response (what the "No response" actions fire on) and keeps
// its mode; nothing asks the operator per window; the station stays idle
// while the device is away, opens the port again by itself when it is back,
// and the windows poll again.
TEST_F(MainWindowTest, LostDeviceIsOneAlarmAndPollingResumesWhenItIsBack)
{
    constexpr int kWindows = 15;
    sim::SimSlave line;
    for (int a = 1; a <= kWindows; ++a) line.AddSlave(a, 1);
    line.KeepFrames(false);
    int setupDialogs = 0;
    main->PortSetupDialog = [&](TCommPort*) {
        ++setupDialogs;
        return true;
    };
    main->LostPortRetryMs = 200;
    // The port's device is a link, as a USB adapter's is: it dangles while
    // the device is away.
    const std::filesystem::path device = directory.Path() / "ttyUSB0";
    std::filesystem::create_symlink(line.DevicePath(), device);
    Connection(1)->GetCommPort()->vSetDevicePath(device.string());
    main->MenuAction("MenuItem211")->trigger();
    ASSERT_TRUE(Connection(1)->GetConnected());
    std::vector<TMDIChild*> windows;
    for (int i = 0; i < kWindows; ++i) {
        TMDIChild* w = main->CreateSlave(1);
        w->PortSetupDialog = main->PortSetupDialog;
        w->SetUpdateMode(TSlavePoller::ModeAuto);
        windows.push_back(w);
    }
    auto allAnswered = [&](const std::vector<std::uint64_t>& since) {
        for (int i = 0; i < kWindows; ++i)
            if (windows[i]->Poller.AnswersProcessed <= since[i] || windows[i]->Poller.SlaveAlarm != 0) return false;
        return true;
    };
    ASSERT_TRUE(WaitFor([&] { return allAnswered(std::vector<std::uint64_t>(kWindows, 0)); }, 30s));
    testsupport::Dialogs().Clear();
    setupDialogs = 0;  // the operator's open of the port

    // The device goes: the line hangs up and its device node is gone.
    std::filesystem::remove(device);
    std::filesystem::create_symlink(directory.Path() / "gone", device);
    line.SetBehaviour(static_cast<int>(windows[0]->Poller.SlaveAddress), sim::Reply::HangUp);
    ASSERT_TRUE(WaitFor([&] { return !Connection(1)->GetConnected(); }, 30s));
    EXPECT_TRUE(Connection(1)->GetLost());
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(windows.begin(), windows.end(), [](TMDIChild* w) { return w->Poller.SlaveAlarm == 1; });
        },
        30s));
    // Away for a few retries: the alarm holds, nothing else is asked.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto awayFrom = std::chrono::steady_clock::now();
    {
        // A plain event loop, which sleeps while nothing happens, so that the
        // CPU time is the station's own and not that of a polling wait.
        QEventLoop loop;
        QTimer::singleShot(1500ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double awayMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - awayFrom).count();
    auto cpuMs = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    const double busyMs = cpuMs(after) - cpuMs(before);
    // Idle is a sleeping station: a spinning thread would take all of it.
    EXPECT_LT(busyMs, awayMs / 2) << busyMs << " ms of CPU in " << awayMs << " ms";
    RecordProperty("CpuMsWhileAway", std::to_string(busyMs) + " of " + std::to_string(awayMs));
    for (TMDIChild* w : windows) {
        EXPECT_EQ(w->Poller.SlaveAlarm, 1);
        EXPECT_EQ(w->Poller.UpdateMode, TSlavePoller::ModeAuto);
    }
    const std::vector<std::string> errors = testsupport::Dialogs().Texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ComPort1 lost its device!"), std::string::npos) << errors[0];
    EXPECT_EQ(testsupport::Dialogs().Shown().size(), 1u);
    EXPECT_EQ(setupDialogs, 0);
    // The operator opens it while it is away: the open's own message, not
    // the loss again.
    testsupport::Dialogs().Clear();
    main->MenuAction("MenuItem211")->trigger();
    testsupport::ProcessEventsFor(100ms);
    EXPECT_FALSE(Connection(1)->GetConnected());
    ASSERT_EQ(testsupport::Dialogs().Texts("error").size(), 1u);
    EXPECT_NE(testsupport::Dialogs().Texts("error")[0].find("doesn't exist"), std::string::npos);
    testsupport::Dialogs().Clear();
    setupDialogs = 0;

    // The device is back: the port opens again and every window polls.
    line.SetBehaviour(static_cast<int>(windows[0]->Poller.SlaveAddress), sim::Reply::Normal);
    std::filesystem::remove(device);
    std::filesystem::create_symlink(line.LinePath(), device);
    std::vector<std::uint64_t> answered;
    for (TMDIChild* w : windows) answered.push_back(w->Poller.AnswersProcessed);
    ASSERT_TRUE(WaitFor([&] { return Connection(1)->GetConnected(); }, 30s));
    EXPECT_FALSE(Connection(1)->GetLost());
    ASSERT_TRUE(WaitFor([&] { return allAnswered(answered); }, 30s));
    for (TMDIChild* w : windows) EXPECT_EQ(w->Poller.UpdateMode, TSlavePoller::ModeAuto);
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    EXPECT_EQ(setupDialogs, 0);
    for (TMDIChild* w : windows) w->SetUpdateMode(TSlavePoller::ModeManual);
}

// A port's lost-device box that still stands is not joined by another for
// the same port: losses until it closes are counted, not boxed. Another
// port has its own box; after the box closed, a new loss opens one again.
TEST_F(MainWindowTest, LostDeviceBoxStandsAloneForItsPort)
{
    main->ComPortLost(Connection(1));
    main->ComPortLost(Connection(1));
    main->ComPortLost(Connection(2));
    main->ComPortLost(Connection(1));
    testsupport::ProcessEventsFor(50ms);
    std::vector<std::string> errors = testsupport::Dialogs().Texts("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("ComPort1 lost its device!", 0), 0u) << errors[0];
    EXPECT_EQ(errors[1].rfind("ComPort2 lost its device!", 0), 0u) << errors[1];
    main->ComPortLost(Connection(1));
    testsupport::ProcessEventsFor(50ms);
    errors = testsupport::Dialogs().Texts("error");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2].rfind("ComPort1 lost its device!", 0), 0u) << errors[2];
    testsupport::Dialogs().Clear();
}

TEST_F(MainWindowTest, WindowLimitAndFailedCreation)
{
    for (int i = 0; i < 125; ++i) ASSERT_TRUE(main->CreateSlave(3)) << i;
    // 125 windows: the type dialog still comes.
    {
        testsupport::ModalDriver<TSelectSlaveTypeDialogForm> driver([](TSelectSlaveTypeDialogForm* form) {
            form->VX100ButtonClick();
            form->Button4Click();
        });
        main->NewButtonPressed();
        EXPECT_TRUE(driver.Acted());
    }
    EXPECT_EQ(main->ChildWindowCount(), 126);
    main->NewButtonPressed();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Maximum number of slaves exceeded!"});
    EXPECT_EQ(main->ChildWindowCount(), 126);
    // The windows' pending events go first: each window that is freed with
    // events still queued makes Qt search the whole queue.
    QCoreApplication::sendPostedEvents();
    main->CloseLocalSlaves();
    EXPECT_EQ(main->SlaveList->GetCount(), 0u);
    EXPECT_EQ(main->SIDList.Count(), 0u);
    ASSERT_TRUE(WaitFor([&] { return main->ChildWindowCount() == 0; }, 30s));

    // A creation that fails half-way leaves nothing behind: every slave
    // identifier of this station is taken.
    testsupport::Dialogs().Clear();
    for (int i = 0; i < 0x10000; ++i) main->SharedIdList.insert(main->ProgramId + DovraBase::IntToHexFixed(i, 4));
    const std::size_t ids = main->SharedIdList.size();
    EXPECT_EQ(main->CreateSlave(1), nullptr);
    EXPECT_EQ(testsupport::Dialogs().Texts("error").size(), 1u);
    EXPECT_EQ(main->SlaveList->GetCount(), 0u);
    EXPECT_EQ(main->ChildWindowCount(), 0);
    EXPECT_EQ(main->SharedIdList.size(), ids);
    EXPECT_EQ(main->SIDList.Count(), 0u);
}

TEST_F(MainWindowTest, AMirrorThatFailsToOpenLeavesTheLocalAddressesAlone)
{
    TMDIChild* local = main->CreateSlave(1);
    ASSERT_TRUE(local);
    ASSERT_EQ(local->Poller.SlaveAddress, 1u);
    // The other station's slave has the same radio address.
    TXMLFile document;
    TXMLNode* node = document.AddNode("SLAVE");
    local->WriteNetworkXML(node);
    node->GetAttribute("SLAVE_ID", true)->Value = "7A7AB0B0";
    // The mirror's listing fails once, after it took its address.
    auto listChanged = main->SlaveList->OnChange;
    bool failed = false;
    main->SlaveList->OnChange = [&] {
        if (!failed) {
            failed = true;
            throw std::runtime_error("listing failed");
        }
        if (listChanged) listChanged();
    };
    testsupport::Dialogs().Clear();
    EXPECT_EQ(main->CreateRemoteSlave(node, "127.0.0.2"), nullptr);
    main->SlaveList->OnChange = listChanged;
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"listing failed"});
    EXPECT_EQ(main->SlaveList->GetCount(), 1u);
    EXPECT_TRUE(main->SIDList.Contains(1));
    TMDIChild* next = main->CreateSlave(1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Poller.SlaveAddress, 2u);
}

struct MasterAddressCase {
    const char* name;
    const char* entry;
    std::int32_t expected;
    const char* error;
};
void PrintTo(const MasterAddressCase& c, std::ostream* os) { *os << c.name; }

class MasterAddress : public MainWindowTest, public ::testing::WithParamInterface<MasterAddressCase> {};

TEST_P(MasterAddress, EntryIsCheckedBeforeItIsTaken)
{
    const auto& c = GetParam();
    testsupport::Dialogs().QueueInput(true, c.entry);
    main->MenuAction("MenuItem23")->trigger();
    EXPECT_EQ(main->MasterAddress, c.expected);
    const std::vector<std::string> errors = testsupport::Dialogs().Texts("error");
    if (*c.error)
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
    else
        EXPECT_TRUE(errors.empty());
    EXPECT_EQ(main->StatusPanelText(1), "Master address: " + std::to_string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(MainWindow, MasterAddress,
                         ::testing::Values(MasterAddressCase{"Top", "127", 127, ""},
                                           MasterAddressCase{"TooHigh", "128", 0, "Address must be 0 - 127!"},
                                           MasterAddressCase{"Negative", "-1", 0, "Address must be 0 - 127!"},
                                           MasterAddressCase{"Zero", "0", 0, ""},
                                           MasterAddressCase{"NotANumber", "x1", 0,
                                                             "'x1' is not a valid integer value"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, MasterAddressSharesTheAddressListWithTheSlaves)
{
    TMDIChild* one = main->CreateSlave(1);
    TMDIChild* two = main->CreateSlave(1);
    ASSERT_TRUE(one && two);
    // 4 is free: taken, and the next new slave skips it.
    testsupport::Dialogs().QueueInput(true, "4");
    main->MasterAddressCommand();
    EXPECT_EQ(main->MasterAddress, 4);
    EXPECT_EQ(one->Poller.MasterAddress, 4u);
    TMDIChild* three = main->CreateSlave(1);
    EXPECT_EQ(three->Poller.SlaveAddress, 3u);
    TMDIChild* five = main->CreateSlave(1);
    EXPECT_EQ(five->Poller.SlaveAddress, 5u);
    // The current address again: nothing happens, nothing is shown.
    testsupport::Dialogs().Clear();
    testsupport::Dialogs().QueueInput(true, "4");
    main->MasterAddressCommand();
    EXPECT_TRUE(testsupport::Dialogs().Shown().size() == 1);  // the input box only
    // A slave's address: asked; No keeps it all.
    testsupport::Dialogs().QueueInput(true, "2");
    testsupport::Dialogs().QueueAnswer(false);
    main->MasterAddressCommand();
    EXPECT_EQ(main->MasterAddress, 4);
    // Yes takes the lowest free number and frees the old one.
    testsupport::Dialogs().Clear();
    testsupport::Dialogs().QueueInput(true, "2");
    testsupport::Dialogs().QueueAnswer(true);
    main->MasterAddressCommand();
    EXPECT_EQ(testsupport::Dialogs().Texts("question"),
              std::vector<std::string>{"Address 2 is already in use!\n\nAutomatically get next free address?"});
    EXPECT_EQ(main->MasterAddress, 6);
    EXPECT_EQ(testsupport::Dialogs().Texts("information"), std::vector<std::string>{"Address is set to 6."});
    EXPECT_FALSE(main->SIDList.Contains(4));
    EXPECT_TRUE(main->SIDList.Contains(6));
    EXPECT_EQ(two->Poller.MasterAddress, 6u);
    // Cancel changes nothing.
    testsupport::Dialogs().QueueInput(false, "9");
    main->MasterAddressCommand();
    EXPECT_EQ(main->MasterAddress, 6);
}

TEST_F(MainWindowTest, FileMenuQuestions)
{
    // Close all with no slaves: told so.
    main->MenuAction("MenuItem13")->trigger();
    EXPECT_EQ(testsupport::Dialogs().Texts("information"),
              std::vector<std::string>{"There are currently no slaves open!"});
    main->CreateSlave(1);
    main->CreateSlave(5);
    testsupport::Dialogs().QueueAnswer(false);
    main->MenuAction("MenuItem13")->trigger();
    EXPECT_EQ(main->SlaveList->GetCount(), 2u);
    testsupport::Dialogs().QueueAnswer(true);
    main->MenuAction("MenuItem13")->trigger();
    EXPECT_EQ(main->SlaveList->GetCount(), 0u);
    // Exit with slaves asks first; No keeps the station running.
    main->CreateSlave(1);
    testsupport::Dialogs().QueueAnswer(false);
    main->MenuAction("MenuItem12")->trigger();
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->SlaveList->GetCount(), 1u);
    // Every window item has its window now.
    EXPECT_TRUE(main->MenuAction("MenuItem34")->isEnabled());
    main->MenuAction("ProNetworkMenuItem")->trigger();
    EXPECT_TRUE(ProNetworkView->isVisible());
    main->MenuAction("ShowDataTrackerMenuItem")->trigger();
    EXPECT_TRUE(DataTracker->isVisible());
    main->MenuAction("MenuItem37")->trigger();
    EXPECT_TRUE(SendEMailForm->isVisible());
}

// The e-mail console, a window of its own, opens centred on the main
// window wherever that stands.
TEST_F(MainWindowTest, EmailConsoleOpensCentredOnTheMainWindow)
{
    main->move(130, 90);
    testsupport::ProcessEventsFor(20ms);
    main->MenuAction("MenuItem37")->trigger();
    ASSERT_TRUE(WaitFor([] { return SendEMailForm->isVisible(); }));
    const QPoint offset = SendEMailForm->frameGeometry().center() - main->frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    EXPECT_NE(SendEMailForm->pos(), QPoint(0, 0));
}

TEST_F(MainWindowTest, TilingMovesTheWindows)
{
    main->resize(1100, 900);
    TMDIChild* a = main->CreateSlave(1);
    TMDIChild* b = main->CreateSlave(5);
    TMDIChild* c = main->CreateSlave(4);
    TMDIChild* d = main->CreateSlave(1);
    main->TileHorizontally();
    // Stacked: each right below the one before, whatever their heights.
    const int ha = TMainForm::OuterWindow(a)->height();
    const int hb = TMainForm::OuterWindow(b)->height();
    ASSERT_NE(ha, hb);
    EXPECT_EQ(Corner(a), QPoint(0, 0));
    EXPECT_EQ(Corner(b), QPoint(0, ha));
    EXPECT_EQ(Corner(c), QPoint(0, ha + hb));
    EXPECT_EQ(Corner(d), QPoint(0, ha + hb + TMainForm::OuterWindow(c)->height()));
    main->TileVertically();
    const int wa = TMainForm::OuterWindow(a)->width();
    EXPECT_EQ(Corner(a), QPoint(0, 0));
    EXPECT_EQ(Corner(b), QPoint(wa, 0));
    const int wb = TMainForm::OuterWindow(b)->width();
    EXPECT_EQ(Corner(c), QPoint(wa + wb, 0));
    // The fourth does not fit beside the third: a new row below it.
    EXPECT_EQ(Corner(d), QPoint(0, TMainForm::OuterWindow(c)->height()));
}

TEST_F(MainWindowTest, AboutBoxSwitchesTheFactoryMode)
{
    {
        testsupport::ModalDriver<TAboutBox> driver([](TAboutBox* box) { box->ImageDblClick(); });
        main->MenuAction("HelpAboutMenuItem")->trigger();
        EXPECT_TRUE(driver.Acted());
    }
    EXPECT_EQ(main->FactoryMode, 0);
    EXPECT_EQ(testsupport::Dialogs().Texts("information"),
              std::vector<std::string>{"Factory settings mode deactivated!"});
    for (const char* name : {"ShowCommStackViewMenuItem", "ShowProtocolWindowMenuItem", "ChangeProgramIdMenuItem"})
        EXPECT_FALSE(main->MenuAction(name)->isVisible()) << name;
    {
        testsupport::Dialogs().QueueInput(true, "MarVolen");
        testsupport::ModalDriver<TAboutBox> driver([](TAboutBox* box) { box->ImageDblClick(); });
        main->HelpAbout1Execute();
    }
    EXPECT_EQ(main->FactoryMode, 1);
    EXPECT_TRUE(main->MenuAction("ChangeProgramIdMenuItem")->isVisible());
}

TEST_F(MainWindowTest, PictureWithThreePollingSlaves)
{
    sim::SimSlave line;
    line.AddSlave(1, 1, "1FF");
    line.SetInputData(1, 0, "5294CE4");
    line.SetInputData(1, 1, "3800FA0");
    line.AddSlave(2, 4);
    line.SetInputData(2, 0, "5" "0" "0000004D" "0000000C");
    line.AddSlave(3, 5);
    line.SetInputData(3, 0, "200000135");
    OpenPort(1, line);
    std::vector<TMDIChild*> windows{main->CreateSlave(1), main->CreateSlave(4), main->CreateSlave(5)};
    for (TMDIChild* w : windows) w->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor(
        [&] {
            for (TMDIChild* w : windows)
                if (w->Poller.AnswersProcessed < 2) return false;
            return true;
        },
        30s));
    main->TileVertically();
    testsupport::ProcessEventsFor(100ms);
    const QImage picture = platform::WidgetPicture(*main);
    const std::string file = testsupport::ArtefactDirectory() + "/main_window_three_slaves.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(file))) << file;
    for (TMDIChild* w : windows) w->SetUpdateMode(TSlavePoller::ModeManual);
}

}  // namespace
