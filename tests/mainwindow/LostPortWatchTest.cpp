// Port loss and re-open on their own, without a main window: a slave window
// hosted as in the slave window tests polls the simulated slave through the
// stack's ComPort1, whose device is a link (as a USB adapter's is). The
// watch's retry pauses run on a clock the test drives.
#include <gtest/gtest.h>

#include <QMdiArea>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Slave.h"
#include "app/SlaveTestSupport.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "mainwindow/LostPortWatch.h"
#include "platform/Clock.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

constexpr std::chrono::milliseconds kRetry = 100ms;

class LostPortWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        connection = services.stack->ComPort->GetConnection("ComPort1");
        ASSERT_NE(connection, nullptr);
        watch.Connections = [this] { return std::vector<TComPortConnection*>{connection}; };
        watch.PollersOn = [this](const std::string& portName) {
            std::vector<TSlavePoller*> pollers;
            for (TMDIChild* w : windows)
                if (!w->Poller.Remote && w->Poller.PortName == portName) pollers.push_back(&w->Poller);
            return pollers;
        };
        watch.OnPortStateChanged = [this](TComPortConnection*) { ++stateChanges; };
        watch.OnOpenedByOperator = [this] { ++operatorOpens; };
        connection->OnPortOpened = [this](TComPortConnection* c) { watch.PortOpened(c); };
        connection->OnPortClosed = [this](TComPortConnection* c) {
            if (watch.PortClosed(c)) watch.PortLost(c, kRetry);
        };
    }
    void TearDown() override
    {
        for (TMDIChild* w : windows) w->SetUpdateMode(TSlavePoller::ModeManual);
        connection->OnPortOpened = nullptr;
        connection->OnPortClosed = nullptr;
        testsupport::Dialogs().Clear();
    }

    slavetest::TestServices services{true};
    QMdiArea area;
    testsupport::TestDirectory directory{"lostportwatch"};
    TComPortConnection* connection = nullptr;
    platform::DrivenClock clock;
    TLostPortWatch watch{clock};
    std::vector<TMDIChild*> windows;
    int stateChanges = 0;
    int operatorOpens = 0;
};

// The device goes under a window in Auto: one message, the window shows its
// failed response. While the only window on the port is in Manual the port
// is not tried, though its device is back, however long the retry runs; once
// the window polls again the port opens quietly at the next retry (no visual
// delay), polling resumes, and the retry timer stops as no port is lost.
TEST_F(LostPortWatchTest, ReopensOnlyWhileAWindowOnThePortPolls)
{
    sim::SimSlave line;
    const std::filesystem::path device = directory.Path() / "ttyUSB0";
    std::filesystem::create_symlink(line.DevicePath(), device);
    connection->GetCommPort()->vSetDevicePath(device.string());
    TMDIChild* w = slavetest::OpenSlave(services, area, 1, 0);
    windows.push_back(w);
    const int address = static_cast<int>(w->Poller.SlaveAddress);
    line.AddSlave(address, 1);
    services.stack->ComPort->OpenPort("ComPort1");
    ASSERT_TRUE(WaitFor([&] { return connection->GetConnected() && operatorOpens == 1; }, 30s));
    w->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed > 0; }, 30s));

    // The device goes.
    std::filesystem::remove(device);
    std::filesystem::create_symlink(directory.Path() / "gone", device);
    line.SetBehaviour(address, sim::Reply::HangUp);
    ASSERT_TRUE(WaitFor([&] { return connection->GetLost() && watch.Retrying(); }, 30s));
    ASSERT_TRUE(WaitFor([&] { return w->Poller.SlaveAlarm == 1; }, 30s));
    EXPECT_GE(stateChanges, 2);  // opened, closed

    // Back, but nothing on the port polls: it stays closed and is watched.
    w->SetUpdateMode(TSlavePoller::ModeManual);
    line.SetBehaviour(address, sim::Reply::Normal);
    std::filesystem::remove(device);
    std::filesystem::create_symlink(line.LinePath(), device);
    clock.Advance(1h);
    testsupport::ProcessEventsFor(100ms);
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_TRUE(connection->GetLost());
    EXPECT_TRUE(watch.Retrying());

    // The window polls again: the port opens at the next retry, not before.
    const std::uint64_t answered = w->Poller.AnswersProcessed;
    w->SetUpdateMode(TSlavePoller::ModeAuto);
    const auto nextRetry = clock.NextDue() - clock.Now();
    ASSERT_GT(nextRetry, 1ms);
    ASSERT_LE(nextRetry, kRetry);
    clock.Advance(nextRetry - 1ms);
    testsupport::ProcessEventsFor(100ms);
    EXPECT_FALSE(connection->GetConnected()) << "opened before the retry";
    clock.Advance(1ms);
    ASSERT_TRUE(WaitFor([&] { return connection->GetConnected(); }, 30s));
    ASSERT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed > answered; }, 30s));
    EXPECT_EQ(operatorOpens, 1);
    clock.Advance(kRetry);
    EXPECT_FALSE(watch.Retrying());
    const std::vector<std::string> errors = testsupport::Dialogs().Texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("ComPort1 lost its device!", 0), 0u) << errors[0];
}

// The retry timer runs only while a port is lost: reported for a port that
// is not lost (opened again meanwhile), its first tick, one pause later,
// stops it. After the owner's Stop a loss is still told, but nothing is
// tried again.
TEST_F(LostPortWatchTest, RetryTimerRunsOnlyWhileAPortIsLostAndNotAfterStop)
{
    watch.PortLost(connection, 20ms);
    EXPECT_TRUE(watch.Retrying());
    ASSERT_TRUE(WaitFor([] { return testsupport::Dialogs().Texts("error").size() == 1u; }, 30s));
    clock.Advance(19ms);
    EXPECT_TRUE(watch.Retrying()) << "ticked before its pause";
    clock.Advance(1ms);
    EXPECT_FALSE(watch.Retrying());
    watch.Stop();
    watch.PortLost(connection, 20ms);
    EXPECT_FALSE(watch.Retrying());
    EXPECT_EQ(clock.ActiveTimers(), 0u);
    EXPECT_TRUE(WaitFor([] { return testsupport::Dialogs().Texts("error").size() == 2u; }, 30s));
}

}  // namespace
