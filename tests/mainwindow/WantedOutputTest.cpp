// Outputs that an action or a route asks for reach the slave, on the running
// station with the simulated slave on a pseudo-terminal that misses exactly
// one SET (or acknowledges every SET late, or goes silent, or loses its
// device): the output stays wanted, goes again when the slave answers, and
// the window never shows as confirmed an output the slave does not hold.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "alarms/ActionItem.h"
#include "alarms/Form_ActionListView.h"
#include "alarms/Form_SendEMail.h"
#include "app/SlaveFrame.h"
#include "app/VarixRoute.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/DataTracker.h"
#include "tools/Form_VarixRouteList.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

constexpr std::uint32_t kAnswerTime = 300;

class WantedOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        line.AddSlave(1, 1);
        line.AddSlave(2, 1);
        line.SetOverdueDelay(std::chrono::milliseconds(kAnswerTime + 150));
        // The port's device is a link, as a USB adapter's is: it dangles
        // while the device is away.
        device = directory.Path() / "ttyUSB0";
        std::filesystem::create_symlink(line.DevicePath(), device);
        stationtest::StartStationOnLine(directory.Path().string(), device.string(), [](TMainForm* m) {
            m->LostPortRetryMs = 200;
            m->ComPort->SetAlarmTime(kAnswerTime);
        });
        main = MainForm;
        // The settings document gave the port its own answer time.
        main->ComPort->SetAlarmTime(kAnswerTime);
        ASSERT_TRUE(stationtest::OpenComPort1(main));
        // Watches the windows all along: an output shown confirmed ON
        // while the slave holds it OFF is the fault.
        QObject::connect(&watch, &QTimer::timeout, [this] { Watch(); });
        watch.start(2);
    }
    void TearDown() override
    {
        watch.stop();
        DestroyApplicationForms();
    }

    struct Watched {
        TMDIChild* window;
        int address;
    };
    void Watch()
    {
        for (const Watched& w : watched) {
            const TVarixPort* do1 = w.window->Frame(0)->Port(PI::DO1);
            if (do1->Confirmed && do1->Value == 1 && line.OutputData(w.address, 0).substr(0, 1) != "1") {
                ++falseOn;
                ADD_FAILURE() << "slave " << w.address << " shown ON, holds '" << line.OutputData(w.address, 0)
                              << "' wanted " << w.window->Poller.OutputsWanted() << " pending "
                              << w.window->Poller.SetPending << " busy " << w.window->Poller.Busy() << " cmd "
                              << int(w.window->Poller.LastCommand);
            }
        }
    }

    TMDIChild* Slave(int address, std::uint8_t mode, std::uint32_t seconds = 1)
    {
        TMDIChild* w = main->CreateSlave(1);
        EXPECT_EQ(w->Poller.SlaveAddress, static_cast<std::uint32_t>(address));
        w->PortSetupDialog = main->PortSetupDialog;
        w->Poller.UpdateTime.vSetFromSeconds(seconds);
        w->SetUpdateMode(mode);
        watched.push_back({w, address});
        return w;
    }
    // An output action (DO1 on) of the action list, fired by one tick.
    void FireOutputAction(TMDIChild* target)
    {
        TActionListViewForm* view = ActionListViewForm;
        auto* item = new TActionItem;
        item->EventTriggerType = 1;
        item->ActionTimeType = 2;
        item->ActionTime.vSetFromString("12:00:00");
        item->ActionType = 1;
        item->ActionPortID = target->Frame(0)->Port(PI::DO1)->ID;
        item->ActionSlaveID = target->SlaveId;
        view->LinkActionItem(item);
        item->ID = view->ActionList.ActionItems.Add(item);
        view->ActionList.Clock = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 1)); };
        view->ActionList.Running = true;
        view->ActionList.UpdateTimerTimer();
        view->ActionList.Running = false;
        view->ActionList.UpdateTimer.stop();
    }
    std::size_t Heard(int address, const std::string& mnemonic) const
    {
        std::size_t n = 0;
        for (const sim::ReceivedFrame& f : line.Frames())
            if (f.slaveAddress == address && f.mnemonic == mnemonic) ++n;
        return n;
    }
    bool Holds(int address, const std::string& outputs) const { return line.OutputData(address, 0) == outputs; }
    static bool TrackerHas(const std::string& piece)
    {
        return std::any_of(DataTracker->Log().Lines.begin(), DataTracker->Log().Lines.end(),
                           [&](const std::string& l) { return l.find(piece) != std::string::npos; });
    }
    static bool ActionLogHas(const std::string& piece)
    {
        for (const QPlainTextEdit* edit : SendEMailForm->findChildren<QPlainTextEdit*>())
            if (edit->toPlainText().toStdString().find(piece) != std::string::npos) return true;
        return false;
    }
    // After the slave answers again (answers counted from since), it holds
    // DO1 on within 3 poll periods' answers, and from then on the window
    // shows it on and confirmed.
    void ExpectHeldAndShown(TMDIChild* w, int address, std::uint64_t since)
    {
        ASSERT_TRUE(WaitFor([&] { return Holds(address, "1000000"); }, 30s)) << line.OutputData(address, 0);
        EXPECT_LE(w->Poller.AnswersProcessed - since, 3u);
        const TVarixPort* do1 = w->Frame(0)->Port(PI::DO1);
        ASSERT_TRUE(WaitFor([&] { return do1->Confirmed && do1->Value == 1 && !w->Poller.OutputsWanted(); }, 30s));
        const std::uint64_t answers = w->Poller.AnswersProcessed;
        testsupport::ProcessEventsFor(1500ms);
        // A window that polls by itself answers again meanwhile (waited for:
        // a busy machine may take longer than the pause above).
        if (w->Poller.UpdateMode != TSlavePoller::ModeManual) {
            EXPECT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed > answers; }));
        }
        EXPECT_EQ(do1->Value, 1u);
        EXPECT_TRUE(do1->Confirmed);
        EXPECT_TRUE(Holds(address, "1000000"));
    }

    sim::SimSlave line;
    testsupport::TestDirectory directory{"wantedoutput"};
    std::filesystem::path device;
    TMainForm* main = nullptr;
    QTimer watch;
    std::vector<Watched> watched;
    int falseOn = 0;
};

struct ModeCase {
    const char* name;
    std::uint8_t mode;
};

class OutputActionMissed : public WantedOutputTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OutputActionMissed, GoesAgainWhenTheSlaveAnswers)
{
    TMDIChild* w = Slave(1, GetParam().mode);
    // The window has polled (Manual: once by hand).
    if (GetParam().mode == TSlavePoller::ModeManual) w->ManualUpdateButtonClick();
    ASSERT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed >= 1; }, 30s));
    line.ScriptNextFor(1, "SET", sim::Reply::Silent);
    const std::uint64_t before = w->Poller.AnswersProcessed;
    FireOutputAction(w);
    // The SET missed: the window says so or shows the slave's OFF.
    ASSERT_TRUE(WaitFor([&] { return w->Poller.SetsReadBack == 1; }, 30s));
    ExpectHeldAndShown(w, 1, before);
    EXPECT_EQ(Heard(1, "SET"), 2u);
    EXPECT_EQ(w->Poller.OutputsResent, 1u);
    EXPECT_TRUE(TrackerHas("SET to Slave 1 sent again (no acknowledgement)"));
    EXPECT_TRUE(ActionLogHas("SET to Slave 1 sent again (no acknowledgement)"));
    EXPECT_EQ(falseOn, 0);
}

INSTANTIATE_TEST_SUITE_P(Mode, OutputActionMissed,
                         ::testing::Values(ModeCase{"Auto", TSlavePoller::ModeAuto},
                                           ModeCase{"Time", TSlavePoller::ModeTime},
                                           ModeCase{"Manual", TSlavePoller::ModeManual}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(WantedOutputTest, RouteTargetThatMissedItsCopyGetsTheSourceValue)
{
    TMDIChild* source = Slave(1, TSlavePoller::ModeManual);
    TMDIChild* target = Slave(2, TSlavePoller::ModeAuto);
    ASSERT_EQ(main->RouteList->ForceSendRouteData, 0);
    main->RouteList->AddRoute(source->Frame(0)->Port(PI::DI1), target->Frame(0)->Port(PI::DO1));
    ASSERT_EQ(main->RouteList->GetCount(), 1u);
    ASSERT_TRUE(WaitFor([&] { return Heard(2, "SET") == 1 && target->Poller.AnswersProcessed >= 2; }, 30s));
    // The source changes while the target misses the copy.
    line.ScriptNextFor(2, "SET", sim::Reply::Silent);
    line.SetInputData(1, 0, "1000000");
    const std::uint64_t before = target->Poller.AnswersProcessed;
    source->ManualUpdateButtonClick();
    ASSERT_TRUE(WaitFor([&] { return Heard(2, "SET") == 2; }, 30s));
    ExpectHeldAndShown(target, 2, before);
    EXPECT_EQ(Heard(2, "SET"), 3u);
    EXPECT_EQ(falseOn, 0);
}

TEST_F(WantedOutputTest, TargetWhoseDeviceWasLostGetsItsOutputWhenBack)
{
    TMDIChild* w = Slave(1, TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed >= 1; }, 30s));
    TComPortConnection* connection = main->ComPort->GetConnection("ComPort1");
    // The device goes.
    std::filesystem::remove(device);
    std::filesystem::create_symlink(directory.Path() / "gone", device);
    line.SetBehaviour(1, sim::Reply::HangUp);
    ASSERT_TRUE(WaitFor([&] { return !connection->GetConnected() && w->Poller.SlaveAlarm == 1; }, 30s));
    testsupport::Dialogs().Clear();
    FireOutputAction(w);
    testsupport::ProcessEventsFor(300ms);
    // Shown as the slave holds it, or marked unconfirmed: never as done.
    const TVarixPort* do1 = w->Frame(0)->Port(PI::DO1);
    EXPECT_FALSE(do1->Confirmed && do1->Value == 1);
    EXPECT_TRUE(w->Poller.OutputsWanted());
    // It is back.
    line.SetBehaviour(1, sim::Reply::Normal);
    const std::uint64_t before = w->Poller.AnswersProcessed;
    std::filesystem::remove(device);
    std::filesystem::create_symlink(line.LinePath(), device);
    ASSERT_TRUE(WaitFor([&] { return connection->GetConnected(); }, 30s));
    ExpectHeldAndShown(w, 1, before);
    EXPECT_TRUE(TrackerHas("SET to Slave 1 sent again ("));
    EXPECT_EQ(falseOn, 0);
    testsupport::Dialogs().Clear();
}

// Every SET is acknowledged after the answer time: the read-back hears the
// late acknowledgement and the window shows what the slave holds; one SET.
TEST_F(WantedOutputTest, SlaveThatAcknowledgesEverySetLateEndsShown)
{
    line.SetBehaviourFor(1, "SET", sim::Reply::Overdue);
    for (std::uint8_t mode : {TSlavePoller::ModeAuto, TSlavePoller::ModeManual}) {
        SCOPED_TRACE(mode);
        watched.clear();
        TMDIChild* w = main->CreateSlave(1);
        w->PortSetupDialog = main->PortSetupDialog;
        w->SetUpdateMode(mode);
        const int address = static_cast<int>(w->Poller.SlaveAddress);
        if (address != 1) {
            line.SetBehaviourFor(address, "SET", sim::Reply::Overdue);
        }
        watched.push_back({w, address});
        const std::size_t setsBefore = Heard(address, "SET");
        FireOutputAction(w);
        const TVarixPort* do1 = w->Frame(0)->Port(PI::DO1);
        ASSERT_TRUE(WaitFor([&] { return do1->Confirmed && do1->Value == 1 && !w->Poller.OutputsWanted(); }, 30s));
        testsupport::ProcessEventsFor(1500ms);
        EXPECT_TRUE(Holds(address, "1000000"));
        EXPECT_EQ(do1->Value, 1u);
        EXPECT_TRUE(do1->Confirmed);
        EXPECT_EQ(Heard(address, "SET") - setsBefore, 1u);
        EXPECT_EQ(w->Poller.SlaveAlarm, 0);
        EXPECT_EQ(falseOn, 0);
        w->SetUpdateMode(TSlavePoller::ModeManual);
    }
}

// The most SETs a silent slave may get in that time: the first, then one
// after each pause from the end of the last (1 s, doubling to a minute).
double MostSetsToASilentSlave(double elapsedMs)
{
    double sets = 1;
    double pause = TSlavePoller::SetPauseFirstMs;
    for (double t = pause; t <= elapsedMs; t += pause) {
        ++sets;
        pause = std::min(pause * 2, static_cast<double>(TSlavePoller::SetPauseMostMs));
    }
    return sets;
}

// A silent target: its line carries its SETs a pause apart, however often
// its polls go (Auto), and never shows the missed output as held.
TEST_F(WantedOutputTest, SilentTargetGetsOneSetPerPause)
{
    TMDIChild* w = Slave(1, TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed >= 1; }, 30s));
    line.SetBehaviour(1, sim::Reply::Silent);
    const auto start = std::chrono::steady_clock::now();
    FireOutputAction(w);
    // The SET, its read-back, and polls after it, all unanswered.
    ASSERT_TRUE(WaitFor([&] { return Heard(1, "GET") >= 5 && w->Poller.SlaveAlarm == 1; }, 40s));
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(static_cast<double>(Heard(1, "SET")), MostSetsToASilentSlave(elapsed));
    EXPECT_LT(Heard(1, "SET"), Heard(1, "GET"));
    EXPECT_TRUE(w->Poller.OutputsWanted());
    const TVarixPort* do1 = w->Frame(0)->Port(PI::DO1);
    EXPECT_TRUE(do1->Value == 0u || !do1->Confirmed);
    // It answers again: the output goes at once.
    line.SetBehaviour(1, sim::Reply::Normal);
    const std::uint64_t before = w->Poller.AnswersProcessed;
    ExpectHeldAndShown(w, 1, before);
    EXPECT_EQ(falseOn, 0);
}

// Copies forced on every answer of a source polled in Auto, to a target in
// Time mode that went silent: one SET a pause, and the source's value when
// it answers again.
TEST_F(WantedOutputTest, ForcedCopiesToASilentTargetWaitTheirTurn)
{
    main->RouteList->ForceSendRouteData = 1;
    TMDIChild* source = Slave(1, TSlavePoller::ModeAuto);
    TMDIChild* target = Slave(2, TSlavePoller::ModeTime, 2);
    main->RouteList->AddRoute(source->Frame(0)->Port(PI::DI1), target->Frame(0)->Port(PI::DO1));
    ASSERT_TRUE(WaitFor([&] { return Heard(2, "SET") >= 2 && target->Poller.AnswersProcessed >= 1; }, 30s));
    line.SetBehaviour(2, sim::Reply::Silent);
    line.SetInputData(1, 0, "1000000");
    const std::size_t setsBefore = Heard(2, "SET");
    const std::uint64_t copiesBefore = source->Poller.AnswersProcessed;
    const auto start = std::chrono::steady_clock::now();
    // Many copies (however long ten take on this machine), few SETs: no more
    // than the pauses allow in the time the copies took.
    ASSERT_TRUE(WaitFor([&] { return source->Poller.AnswersProcessed - copiesBefore >= 10u; }));
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(static_cast<double>(Heard(2, "SET") - setsBefore), MostSetsToASilentSlave(elapsed));
    line.SetBehaviour(2, sim::Reply::Normal);
    ExpectHeldAndShown(target, 2, target->Poller.AnswersProcessed);
    EXPECT_EQ(falseOn, 0);
}

}  // namespace
