// The safe-mode exchange: the frames it builds, the slave's answers it
// accepts or refuses, and a set and get over the simulated slave's line.
#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "app/SafeModeSettings.h"
#include "app/SlaveFrameModel.h"
#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "components/VarixProtocolDataPacket.h"
#include "radio/RadioTestSupport.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using radiotest::FakeToolPort;
using testsupport::Dialogs;

namespace {

struct GetCase {
    const char* name;
    std::int8_t baseType;
    std::vector<std::string> answers;  // without CRC where the text ends in "+"
    bool decoded;
    const char* message;  // error shown, "" for none
    const char* time;     // decoded time
    const char* state0;   // decoded output states of the base unit
};
void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }

std::string Frame(const std::string& text)
{
    return !text.empty() && text.back() == '+' ? sim::WithCrc(text.substr(0, text.size() - 1)) : text;
}

class SafeModeGet : public ::testing::TestWithParam<GetCase> {
protected:
    void SetUp() override { Dialogs().Clear(); }
    void TearDown() override { Dialogs().Clear(); }
};

TEST_P(SafeModeGet, JudgesTheSlavesAnswers)
{
    const GetCase& c = GetParam();
    FakeToolPort port;
    port.Far = [&](const std::string&, bool) {
        std::vector<std::string> out;
        for (const auto& a : c.answers) out.push_back(Frame(a));
        return out;
    };
    int sleeps = 0;
    TSafeModeExchange exchange(port);
    exchange.Sleep = [&](unsigned) { ++sleeps; };
    TSafeModeSlave slave;
    slave.SlaveAddress = 1;
    slave.BaseType = c.baseType;
    TSafeModeAnswer answer;
    const std::string frame = TSafeModeExchange::BuildGetFrame(slave);
    EXPECT_EQ(exchange.SendGetFrame(slave, frame, answer), c.decoded);
    EXPECT_EQ(port.Written, (std::vector<std::string>{frame}));
    EXPECT_TRUE(port.Framed.front());
    const auto errors = Dialogs().Texts("error");
    if (*c.message) {
        EXPECT_EQ(errors, (std::vector<std::string>{c.message}));
    } else {
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
    if (c.decoded) {
        EXPECT_EQ(answer.Time().strGetTimeString(), c.time);
        EXPECT_EQ(answer.States[0], c.state0);
    }
    // Events off for the exchange and on again, whatever came.
    EXPECT_EQ(port.EventsOffCount, 1);
    EXPECT_EQ(port.EventsOnCount, 1);
    if (c.answers.size() < 2) {
        EXPECT_EQ(sleeps, 50);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SafeModeGet,
    ::testing::Values(
        GetCase{"AckThenZeroMinutes", 1, {"01006", "0100FFF0FCFS000001000000+"}, true, "", "00:01:00", "1000000"},
        GetCase{"AckThenNinetyMinutes", 1, {"01006", "0100FFF0FCFS4005A0000000+"}, true, "", "01:30:00", "0000000"},
        GetCase{"AckOnly", 1, {"01006"}, false, "Error during get! No response from slave!", "", ""},
        GetCase{"NoAnswer", 1, {}, false, "Error during get! No response from slave!", "", ""},
        GetCase{"ModeSeven", 1, {"01006", "0100FFF0FCFS7000A0000000+"}, false,
                "Error during get! Unexpected response from slave!", "", ""},
        GetCase{"RefusedFirst", 1, {"0100F"}, false, "Error during get! Unexpected response from slave!", "", ""},
        GetCase{"CfsWithoutAck", 1, {"0100FFF0FCFS200021100000+", "01006"}, true,
                "Error during get! Unexpected response from slave!", "00:02:00", "1100000"},
        GetCase{"StrayPacketsFirst", 1,
                {"0200FFF0ASET1000000+", "SL:OK", "0101FFF0FCFS4005A0000000+", "01006", "0100FFF0FCFS000001000000+"},
                true, "", "00:01:00", "1000000"},
        GetCase{"OnlyStrayPackets", 1, {"02006", "0200FFF0FCFS000001000000+"}, false,
                "Error during get! No response from slave!", "", ""},
        GetCase{"BaseWithTwoCharacters", 3, {"01006", "0100FFF0ACFS1000301+"}, true, "", "00:03:00", "01"},
        GetCase{"BaseWithEighteenCharacters", 4, {"01006", "0100FFF1ACFS10001100000000000000001+"}, true, "",
                "00:01:00", "100000000000000001"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SafeModeGetAnswer, AnAcknowledgedOtherCommandIsNamed)
{
    Dialogs().Clear();
    FakeToolPort port;
    port.Far = [](const std::string&, bool) {
        return std::vector<std::string>{"01006", sim::WithCrc("0100FFF08VRSV1.00")};
    };
    TSafeModeExchange exchange(port);
    exchange.Sleep = [](unsigned) {};
    TSafeModeSlave slave;
    slave.SlaveAddress = 1;
    TSafeModeAnswer answer;
    EXPECT_FALSE(exchange.SendGetFrame(slave, TSafeModeExchange::BuildGetFrame(slave), answer));
    EXPECT_EQ(Dialogs().Texts("error"),
              (std::vector<std::string>{"Error during get! Received: " + GetVarixCommandDescription(vcVRS) +
                                        " from slave!"}));
    Dialogs().Clear();
}

TEST(SafeModeSetAnswer, AStrayPacketBeforeTheAcknowledgementIsSkipped)
{
    Dialogs().Clear();
    FakeToolPort port;
    port.Far = [](const std::string&, bool) { return std::vector<std::string>{"02006", "01006"}; };
    TSafeModeExchange exchange(port);
    exchange.Sleep = [](unsigned) {};
    TSafeModeSlave slave;
    slave.SlaveAddress = 1;
    EXPECT_TRUE(exchange.SendSetFrame(slave, "0100FFF0DCFS1000110000000E2C0"));
    EXPECT_TRUE(Dialogs().Texts("error").empty());
    EXPECT_EQ(Dialogs().Texts("information"), std::vector<std::string>{"Safe Mode successfully set to slave!"});
    Dialogs().Clear();
}

// The units' output states go in the places the slave reports its units in
// (the k-th place that is not "F" carries extension k).
struct SetFrameCase {
    const char* name;
    const char* blockTypes;
    const char* extensions;
    std::uint8_t mode;
    const char* frame;  // without its CRC
};
void PrintTo(const SetFrameCase& c, std::ostream* os) { *os << c.name; }

class SafeModeSetFrame : public ::testing::TestWithParam<SetFrameCase> {};

TEST_P(SafeModeSetFrame, CarriesModeMinutesAndThePresentUnitsInTheirPlaces)
{
    const SetFrameCase& c = GetParam();
    std::array<std::unique_ptr<TSlaveFrameModel>, 4> models;
    std::array<TSlaveFrameModel*, 4> frames{};
    for (std::size_t i = 0; i < 4; ++i) {
        models[i] = std::make_unique<TSlaveFrameModel>();
        models[i]->SetDeviceType(i == 0 ? 1 : 3);
        frames[i] = models[i].get();
    }
    ASSERT_TRUE(models[0]->SetOutputStates("3000000"));
    ASSERT_TRUE(models[1]->SetOutputStates("41"));
    ASSERT_TRUE(models[2]->SetOutputStates("02"));
    TSafeModeSlave slave;
    slave.SlaveAddress = 1;
    slave.BlockTypes = c.blockTypes;
    slave.Extensions = c.extensions;
    TTimeValue time;
    time.vSetFromSeconds(5400 + 59);  // seconds are not sent
    const std::string frame = TSafeModeExchange::BuildSetFrame(slave, c.mode, time, frames);
    EXPECT_EQ(frame.substr(0, frame.size() - 4), c.frame);
    EXPECT_EQ(sim::WithCrc(frame.substr(0, frame.size() - 4)), frame);
}

INSTANTIATE_TEST_SUITE_P(
    Places, SafeModeSetFrame,
    ::testing::Values(SetFrameCase{"BaseAlone", "FFF", "FFF", 4, "0100FFF0FCFS4005A3000000"},
                      SetFrameCase{"TwoExtensions", "22F", "22F", 2, "010022F13CFS2005A30000004102"},
                      SetFrameCase{"ExtensionInPlaceTwo", "F2F", "2FF", 4, "0100F2F11CFS4005A300000041"},
                      SetFrameCase{"ExtensionInPlaceThree", "FF2", "2FF", 4, "0100FF211CFS4005A300000041"},
                      SetFrameCase{"TwoExtensionsInPlacesOneAndThree", "2F2", "22F", 4,
                                   "01002F213CFS4005A30000004102"}),
    [](const ::testing::TestParamInfo<SetFrameCase>& info) { return std::string(info.param.name); });

TEST(SafeModeLine, SetThenGetOverTheSimulatedSlave)
{
    Dialogs().Clear();
    sim::SimSlave line;
    line.AddSlave(1, 1);
    TCommStack stack;
    stack.Timer->Stop();
    TComPortConnection* connection = stack.ComPort->GetConnection("ComPort1");
    connection->GetCommPort()->vSetDevicePath(line.DevicePath());
    stack.ComPort->OpenPort("ComPort1");
    TConnectionToolPort port(connection);
    TSafeModeExchange exchange(port);
    exchange.Sleep = [](unsigned ms) { ToolSleep(ms / 5); };

    TSlaveFrameModel base;
    base.SetDeviceType(1);
    ASSERT_TRUE(base.SetOutputStates("5000000"));
    std::array<TSlaveFrameModel*, 4> frames{&base, nullptr, nullptr, nullptr};
    TSafeModeSlave slave;
    slave.SlaveAddress = 1;
    TTimeValue time;
    time.vSetFromSeconds(5400);
    EXPECT_TRUE(exchange.SendSetFrame(slave, TSafeModeExchange::BuildSetFrame(slave, 4, time, frames)));
    EXPECT_EQ(line.SafeMode(1), "4005A");
    EXPECT_EQ(Dialogs().Texts("information"), (std::vector<std::string>{"Safe Mode successfully set to slave!"}));

    TSafeModeAnswer answer;
    EXPECT_TRUE(exchange.SendGetFrame(slave, TSafeModeExchange::BuildGetFrame(slave), answer));
    EXPECT_EQ(answer.Mode, 4);
    EXPECT_EQ(answer.Time().strGetTimeString(), "01:30:00");
    EXPECT_EQ(answer.States[0], "5000000");
    EXPECT_TRUE(connection->GetCommPort()->bGetEventsEnabled());
    EXPECT_FALSE(connection->InExclusiveUse());
    EXPECT_TRUE(Dialogs().Texts("error").empty());

    ASSERT_TRUE(connection->ClosePortAndWait(testsupport::kEventDeadline));
    const std::size_t framesBefore = line.FrameCount();
    EXPECT_FALSE(exchange.SendSetFrame(slave, TSafeModeExchange::BuildSetFrame(slave, 4, time, frames)));
    EXPECT_EQ(Dialogs().Texts("error"), (std::vector<std::string>{"ComPort1 must be connect!"}));
    testsupport::ProcessEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(line.FrameCount(), framesBefore);
    Dialogs().Clear();
}

}  // namespace
