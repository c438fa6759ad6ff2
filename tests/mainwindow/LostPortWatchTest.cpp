// Port loss and re-open on their own, without a main window: a slave window
// hosted as in the slave window tests polls the simulated slave through the
// stack's ComPort1, whose device is a link (as a USB adapter's is).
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
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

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
            if (watch.PortClosed(c)) watch.PortLost(c, 100ms);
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
    TLostPortWatch watch;
    std::vector<TMDIChild*> windows;
    int stateChanges = 0;
    int operatorOpens = 0;
};

// The device goes under a window in Auto: one message, the window shows its
// failed response. While the only window on the port is in Manual the port
// is not tried, though its device is back; once the window polls again the
// port opens quietly (no visual delay), polling resumes, and the retry timer
// stops as no port is lost any more.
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
    ASSERT_TRUE(WaitFor([&] { return connection->GetConnected() && operatorOpens == 1; }, 10s));
    w->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed > 0; }, 20s));

    // The device goes.
    std::filesystem::remove(device);
    std::filesystem::create_symlink(directory.Path() / "gone", device);
    line.SetBehaviour(address, sim::Reply::HangUp);
    ASSERT_TRUE(WaitFor([&] { return connection->GetLost() && watch.Retrying(); }, 10s));
    ASSERT_TRUE(WaitFor([&] { return w->Poller.SlaveAlarm == 1; }, 10s));
    EXPECT_GE(stateChanges, 2);  // opened, closed

    // Back, but nothing on the port polls: it stays closed and is watched.
    w->SetUpdateMode(TSlavePoller::ModeManual);
    line.SetBehaviour(address, sim::Reply::Normal);
    std::filesystem::remove(device);
    std::filesystem::create_symlink(line.LinePath(), device);
    testsupport::ProcessEventsFor(600ms);
    EXPECT_FALSE(connection->GetConnected());
    EXPECT_TRUE(connection->GetLost());
    EXPECT_TRUE(watch.Retrying());

    // The window polls again: the port opens by itself.
    const std::uint64_t answered = w->Poller.AnswersProcessed;
    w->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(WaitFor([&] { return connection->GetConnected(); }, 10s));
    ASSERT_TRUE(WaitFor([&] { return w->Poller.AnswersProcessed > answered; }, 20s));
    EXPECT_EQ(operatorOpens, 1);
    EXPECT_TRUE(WaitFor([&] { return !watch.Retrying(); }, 5s));
    const std::vector<std::string> errors = testsupport::Dialogs().Texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("ComPort1 lost its device!", 0), 0u) << errors[0];
}

// The retry timer runs only while a port is lost: reported for a port that
// is not lost (opened again meanwhile), its first tick stops it. After the
// owner's Stop a loss is still told, but nothing is tried again.
TEST_F(LostPortWatchTest, RetryTimerRunsOnlyWhileAPortIsLostAndNotAfterStop)
{
    watch.PortLost(connection, 20ms);
    EXPECT_TRUE(watch.Retrying());
    ASSERT_TRUE(WaitFor([&] { return !watch.Retrying(); }, 5s));
    watch.Stop();
    watch.PortLost(connection, 20ms);
    EXPECT_FALSE(watch.Retrying());
    testsupport::ProcessEventsFor(50ms);
    EXPECT_EQ(testsupport::Dialogs().Texts("error").size(), 2u);
}

}  // namespace
