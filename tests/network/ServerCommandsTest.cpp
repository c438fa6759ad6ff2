// The dispatcher's acknowledgement matching and the network settings,
// without sockets: received packets are handed to the stack directly.
#include <gtest/gtest.h>

#include <QTimer>
#include <functional>

#include "comm/BasicLog.h"
#include "comm/CommStack.h"
#include "comm/NetPort.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

namespace {

struct AckCase {
    std::string name;
    std::string command;  // "ServerAck" or "ServerNack"
    std::string source;   // the acknowledging station
    std::function<void(TCommStackPacket&)> prepare;
    int acks;
    bool delivered;
    std::uint8_t result;
};
void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

class AcknowledgementMatching : public ::testing::TestWithParam<AckCase> {};

TEST_P(AcknowledgementMatching, MarksOnlyAPacketSentToTheAcknowledgingStation)
{
    TCommStack stack;
    stack.Timer->Stop();
    int responses = 0;
    TCommStackPacket* sent = stack.NewPacket();
    sent->CommandName = "ServerSlaveUpdate";
    sent->Destination = "127.0.0.2";
    sent->Sent = true;
    sent->State = cspStateSent;
    sent->OnResponse = [&](TCommStackPacket*) { ++responses; };
    GetParam().prepare(*sent);
    for (int i = 0; i < GetParam().acks; ++i) {
        auto* ack = new TCommStackPacket;
        ack->CommandName = GetParam().command;
        ack->Source = GetParam().source;
        ack->XMLText = sent->PacketId;
        ack->Received = true;
        stack.HandleServerPacket(ack);
        EXPECT_TRUE(ack->Handled);
    }
    EXPECT_EQ(sent->Delivered, GetParam().delivered);
    EXPECT_EQ(responses, GetParam().delivered ? 1 : 0);
    EXPECT_EQ(sent->Result, GetParam().result);
}

const auto nothing = [](TCommStackPacket&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, AcknowledgementMatching,
    ::testing::Values(
        AckCase{"AckFromDestination", "ServerAck", "127.0.0.2", nothing, 1, true, cspResultDone},
        AckCase{"NackFromDestination", "ServerNack", "127.0.0.2", nothing, 1, true, cspResultRefused},
        AckCase{"SecondAckChangesNothing", "ServerAck", "127.0.0.2", nothing, 2, true, cspResultDone},
        AckCase{"AckFromAnotherStation", "ServerAck", "127.0.0.3", nothing, 1, false, cspResultNone},
        AckCase{"AckForAPacketNotYetSent", "ServerAck", "127.0.0.2", [](TCommStackPacket& p) { p.Sent = false; },
                1, false, cspResultNone},
        AckCase{"AckForAReceivedPacket", "ServerAck", "127.0.0.2",
                [](TCommStackPacket& p) { p.Received = true; }, 1, false, cspResultNone}),
    [](const ::testing::TestParamInfo<AckCase>& info) { return info.param.name; });

struct PortSettingCase {
    std::string name;
    const char* value;  // null: no NETWORK_PORT key
    std::uint32_t expected;
};
void PrintTo(const PortSettingCase& c, std::ostream* os) { *os << c.name; }

class NetworkPortSetting : public ::testing::TestWithParam<PortSettingCase> {};

TEST_P(NetworkPortSetting, IsReadTolerantlyWithTheDefaultZero)
{
    TXMLFile settings;
    TXMLNode* node = settings.AddNode("PRO_NETWORK");
    if (GetParam().value) node->AddAttribute("NETWORK_PORT", GetParam().value);
    TNetPort port;
    port.NetworkPort = 3300;
    port.SettingsFile = &settings;
    port.ReadSettingsXML();
    EXPECT_EQ(port.NetworkPort, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, NetworkPortSetting,
                         ::testing::Values(PortSettingCase{"Number", "4400", 4400},
                                           PortSettingCase{"Missing", nullptr, 0},
                                           PortSettingCase{"Empty", "", 0},
                                           PortSettingCase{"NotANumber", "44a0", 0},
                                           PortSettingCase{"Negative", "-4400", 0},
                                           PortSettingCase{"AboveRange", "65536", 0}),
                         [](const ::testing::TestParamInfo<PortSettingCase>& info) { return info.param.name; });

TEST(ServerMessages, AnExceptionOfTheHostIsLoggedAndTheNextMessageServed)
{
    TBasicLog log("CommStackLog", 100);
    TCommStack stack;
    stack.Timer->Stop();
    stack.Log = &log;
    int served = 0;
    const std::uint32_t listedBefore = stack.PacketList->GetCount();
    stack.OnMessageReceived = [&](TCommStackPacket* p) {
        if (p->XMLText.empty()) throw std::runtime_error("no SLAVE node");
        ++served;
    };
    for (const char* xml : {"", "<SLAVE/>"}) {
        auto* p = new TCommStackPacket;
        p->CommandName = "ServerSlaveUpdate";
        p->Source = "127.0.0.2";
        p->PacketId = "0001";
        p->XMLText = xml;
        p->Received = true;
        stack.HandleServerPacket(p);
    }
    EXPECT_EQ(served, 1);
    // The packet that failed is freed; the one served stays listed.
    std::uint32_t received = 0;
    for (std::uint32_t i = 0; i < stack.PacketList->GetCount(); ++i)
        received += stack.PacketList->GetData(i)->Received ? 1 : 0;
    EXPECT_EQ(received, 1u);
    EXPECT_GE(stack.PacketList->GetCount(), listedBefore + 1);
    ASSERT_GE(log.GetCount(), 1u);
    EXPECT_EQ(log.GetItem(0)->Text, "Message from 127.0.0.2 [ServerSlaveUpdate] not processed: no SLAVE node");
}

}  // namespace
