// The channel selector over a real serial connection to the simulated
// radio: the master modem and slaves on channels of their own, behind a
// pseudo-terminal.
#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "comm/CommStackPacket.h"
#include "components/CommPort.h"
#include "radio/RadioTestSupport.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using radiotest::RecordingHost;
using testsupport::Dialogs;

namespace {

class ChannelSelectorLineTest : public ::testing::Test {
protected:
    ChannelSelectorLineTest()
    {
        Dialogs().Clear();
        sim.SetModemFrequency("869.4125");
        stack = std::make_unique<TCommStack>();
        stack->Timer->Stop();
        connection = stack->ComPort->GetConnection("ComPort1");
        connection->GetCommPort()->vSetDevicePath(sim.DevicePath());
        stack->ComPort->OpenPort("ComPort1");
        port = std::make_unique<TConnectionToolPort>(connection);
        model = std::make_unique<TChannelSelectorModel>(host, *port);
        // The line answers within milliseconds: a fifth of each wait keeps
        // the budgets (600 ms per modem command) far above that.
        model->Sleep = [](unsigned ms) { ToolSleep(ms / 5); };
        model->SelectSubBand(6);
        port->EventsOff();
    }
    ~ChannelSelectorLineTest() override
    {
        port->EventsOn();
        Dialogs().Clear();
    }

    void AddSlave(int address, const std::string& frequency)
    {
        sim.AddSlave(address, 1);
        sim.SetSlaveFrequency(address, frequency);
        windows.push_back(std::make_unique<int>(address));
        host.SlaveWindows.push_back(
            TChannelSlave{windows.back().get(), "Slave " + std::to_string(address), static_cast<std::uint32_t>(address),
                          "FFF"});
    }

    sim::SimSlave sim;
    std::unique_ptr<TCommStack> stack;
    TComPortConnection* connection = nullptr;
    std::unique_ptr<TConnectionToolPort> port;
    RecordingHost host;
    std::unique_ptr<TChannelSelectorModel> model;
    std::vector<std::unique_ptr<int>> windows;
};

TEST_F(ChannelSelectorLineTest, FindAndMoveBringsALostSlaveBack)
{
    AddSlave(1, "869.4125");
    AddSlave(2, "869.4625");  // lost on channel 3
    ASSERT_TRUE(model->ReadMasterChannel());
    Dialogs().QueueAnswer(true);   // ping all slaves?
    Dialogs().QueueAnswer(false);  // see the ping result?
    model->FindSlaves(true);
    EXPECT_TRUE(Dialogs().Texts("error").empty()) << Dialogs().Texts("error").front();
    EXPECT_EQ(Dialogs().Texts("information"),
              (std::vector<std::string>{"1 slaves were successfully moved to current channel!",
                                        "All slaves responded properly!"}));
    EXPECT_EQ(sim.SlaveFrequency(2), "869.4125");
    EXPECT_EQ(sim.SlaveSavedFrequency(2), "869.4125");
    EXPECT_EQ(sim.ModemFrequency(), "869.4125");
    EXPECT_EQ(sim.ModemSavedFrequency(), "869.4125");
}

TEST_F(ChannelSelectorLineTest, FindSlavesOnAClosedPortStopsAtOnceWithOneMessage)
{
    AddSlave(1, "869.4125");
    AddSlave(2, "869.4625");
    ASSERT_TRUE(connection->ClosePortAndWait(testsupport::kEventDeadline));
    ASSERT_FALSE(connection->GetConnected());
    int setupDialogs = 0;
    port->SetupDialog = [&](TCommPort*) {
        ++setupDialogs;
        return false;
    };
    std::vector<unsigned> waits;
    model->Sleep = [&](unsigned ms) { waits.push_back(ms); };
    model->FindSlavesButtonClick();
    EXPECT_TRUE(waits.empty()) << "it waited " << waits.size() << " times instead of stopping at once";
    EXPECT_EQ(setupDialogs, 1);
    // The port is checked before the question, which is not asked.
    EXPECT_TRUE(Dialogs().Texts("question").empty());
    EXPECT_EQ(Dialogs().Texts("error"), std::vector<std::string>{"Slave find aborted (ComPort1 must be connected)!"});
    EXPECT_EQ(sim.FrameCount(), 0u);
    EXPECT_TRUE(sim.ModemCommands().empty());
}

TEST_F(ChannelSelectorLineTest, AChangeOfChannelSurvivesAPowerCycleOfEveryDevice)
{
    AddSlave(1, "869.4125");
    AddSlave(2, "869.4125");
    Dialogs().QueueAnswer(true);  // are you sure?
    model->ChangeToChannel(869487500);
    EXPECT_TRUE(Dialogs().Texts("error").empty()) << Dialogs().Texts("error").front();
    EXPECT_EQ(Dialogs().Texts("information"),
              (std::vector<std::string>{"Successfully changed to Channel 4 (869.4875 MHz)"}));
    EXPECT_EQ(model->CurrentChannel, 869487500u);
    sim.PowerCycle();
    EXPECT_EQ(sim.ModemFrequency(), "869.4875");
    EXPECT_EQ(sim.SlaveFrequency(1), "869.4875");
    EXPECT_EQ(sim.SlaveFrequency(2), "869.4875");
    EXPECT_TRUE(model->PingAllSlaves(false));
}

TEST_F(ChannelSelectorLineTest, ARefusalMidMoveStopsWithTheMasterUnchanged)
{
    AddSlave(1, "869.4125");
    AddSlave(2, "869.4125");
    AddSlave(3, "869.4125");
    sim.ScriptNext(2, sim::Reply::Normal);  // the search's ping
    sim.ScriptNext(2, sim::Reply::Refuse);  // the change of channel
    Dialogs().QueueAnswer(true);
    model->ChangeToChannel(869487500);
    EXPECT_EQ(Dialogs().Texts("error"),
              (std::vector<std::string>{"Unexpected response from slave 'Slave 2'!", "Channel Change Aborted!"}));
    EXPECT_EQ(sim.ModemFrequency(), "869.4125");
    EXPECT_EQ(sim.ModemSavedFrequency(), "869.4125");
    EXPECT_EQ(sim.SlaveFrequency(1), "869.4875");        // changed, not saved
    EXPECT_EQ(sim.SlaveSavedFrequency(1), "869.4125");
    EXPECT_EQ(sim.SlaveFrequency(3), "869.4125");
    EXPECT_EQ(model->CurrentChannel, 869412500u);
}

TEST_F(ChannelSelectorLineTest, TheConnectionStartsNoTransactionWhileTheToolHoldsIt)
{
    AddSlave(1, "869.4125");
    TCommStackPacket* packet = stack->NewPacket();
    packet->PortName = "ComPort1";
    packet->XMLText = "010003PNG1027";
    packet->WaitForAnswer = false;
    bool answered = false;
    packet->OnResponse = [&](TCommStackPacket*) { answered = true; };
    packet->Send();
    testsupport::ProcessEventsFor(std::chrono::milliseconds(300));
    EXPECT_EQ(sim.FrameCount(), 0u);
    // The tool's own exchange is undisturbed meanwhile.
    EXPECT_EQ(model->SendModemCommand("SL&F?", false), "SL:869.4125 MHz");
    port->EventsOn();
    EXPECT_TRUE(testsupport::WaitFor([&] { return answered; }, std::chrono::seconds(30)));
    EXPECT_EQ(sim.FrameCount(), 1u);
    port->EventsOff();
}

}  // namespace
