// Three stations in one process over loopback: the password handshake and
// its log lines, link keys, ping and acknowledgement, broadcasts, server
// lists, closing, and the server's and links' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "StationFixture.h"
#include "platform/Errors.h"
#include "support/ScriptedDialogs.h"

namespace {

using namespace std::chrono_literals;
using nettest::Station;
using testsupport::WaitFor;

class ThreeStations : public ::testing::Test {
protected:
    ThreeStations()
        : port(nettest::FreePort()), A("127.0.0.1", "AAAA", port), B("127.0.0.2", "BBBB", port),
          C("127.0.0.3", "CCCC", port)
    {
        testsupport::Dialogs().Clear();
    }
    void SetUp() override
    {
        ASSERT_TRUE(A.Open()) << A.Stack.NetPort->ServerError;
        ASSERT_TRUE(B.Open()) << B.Stack.NetPort->ServerError;
        ASSERT_TRUE(C.Open()) << C.Stack.NetPort->ServerError;
    }
    // from opens a link to to and both ends learn each other's ids.
    static void Join(Station& from, Station& to)
    {
        from.Stack.NetPort->Connect(to.Address);
        const std::string key = from.Id + to.Id;
        ASSERT_TRUE(WaitFor([&] {
            const auto keys = from.Keys();
            return std::find(keys.begin(), keys.end(), key) != keys.end() &&
                   to.Stack.NetPort->FindConnection(from.Address) &&
                   to.Stack.NetPort->FindConnection(from.Address)->RemoteId == from.Id;
        })) << from.Address << " to " << to.Address;
    }

    std::uint16_t port;
    Station A, B, C;
};

TEST_F(ThreeStations, HandshakeLogsItsLinesAndKeysFollowTheServerInformation)
{
    Join(A, B);
    EXPECT_EQ(B.LogLines(), (std::vector<std::string>{
                                "Incoming connection from 127.0.0.1",
                                "Requesting authentication from 127.0.0.1",
                                "Authentication granted to connection #BBBB0000 from 127.0.0.1",
                            }));
    EXPECT_EQ(A.LogLines(), (std::vector<std::string>{
                                "Opened connection to 127.0.0.2",
                                "Authentication request from 127.0.0.2",
                                "Authentication granted to 127.0.0.2",
                            }));
    EXPECT_EQ(A.Keys(), std::vector<std::string>{"AAAABBBB"});
    EXPECT_EQ(B.Keys(), std::vector<std::string>{"BBBBAAAA"});
    // Both asked each other for the server information, slave list and
    // server list once the password was accepted.
    for (Station* s : {&A, &B}) {
        EXPECT_EQ(s->Count("ServerGetServerInfo"), 1u) << s->Id;
        EXPECT_EQ(s->Count("ServerGetSlaveList"), 1u) << s->Id;
    }
    // A new program id re-keys the link.
    A.Stack.SetProgramId("CCCC");
    EXPECT_EQ(A.Keys(), std::vector<std::string>{"CCCCBBBB"});
    // Every byte counted as sent on one side is counted as received on the
    // other once the traffic has settled.
    TNetPortConnection* a = A.Stack.NetPort->FindConnection("127.0.0.2");
    TNetPortConnection* b = B.Stack.NetPort->FindConnection("127.0.0.1");
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(WaitFor([&] {
        return a->BytesSent == b->BytesReceived && b->BytesSent == a->BytesReceived && a->BytesSent > 0 &&
               a->PacketsSent == b->PacketsReceived;
    })) << a->PacketsSent << " sent, " << b->PacketsReceived << " received";
}

TEST_F(ThreeStations, WrongPasswordIsDeniedAndTheLinkClosed)
{
    B.Stack.AdminPassword = "Different1";
    A.Stack.NetPort->Connect(B.Address);
    ASSERT_TRUE(WaitFor([&] {
        return B.Logged("Authentication denied to connection #BBBB0000 from 127.0.0.1") &&
               A.Stack.NetPort->Connections->GetCount() == 0 && B.Stack.NetPort->Connections->GetCount() == 0;
    }));
    EXPECT_TRUE(A.Logged("Authentication denied to 127.0.0.2"));
    EXPECT_TRUE(B.Logged("Connection #BBBB0000 closed to 127.0.0.1"));
    EXPECT_FALSE(B.Logged("Authentication granted to connection #BBBB0000 from 127.0.0.1"));
    // Nothing of A's reached B's host.
    EXPECT_TRUE(B.Messages.empty());
}

TEST_F(ThreeStations, PingIsAnsweredByOneAcknowledgement)
{
    Join(A, B);
    std::vector<std::string> acks;  // ids named by the acknowledgements A receives
    auto dispatch = A.Stack.NetPort->OnPacketReceived;
    A.Stack.NetPort->OnPacketReceived = [&](TCommStackPacket* p) {
        if (p->CommandName == "ServerAck") acks.push_back(p->XMLText);
        dispatch(p);
    };
    int responses = 0;
    TCommStackPacket* ping = A.Stack.NewPacket();
    ping->CommandName = "ServerPing";
    ping->Destination = B.Address;
    ping->OnResponse = [&](TCommStackPacket*) { ++responses; };
    const std::string id = ping->PacketId;
    const std::size_t before = B.Messages.size();
    ping->Send();
    EXPECT_EQ(ping->State, cspStateRouted);  // sent from the event loop, not from Send
    ASSERT_TRUE(WaitFor([&] { return responses == 1; }));
    testsupport::ProcessEventsFor(200ms);
    EXPECT_EQ(std::count(acks.begin(), acks.end(), id), 1);
    EXPECT_EQ(responses, 1);
    EXPECT_EQ(ping->Result, cspResultDone);
    EXPECT_TRUE(ping->Delivered);
    EXPECT_EQ(B.Messages.size(), before);  // a ping is not passed on
}

TEST_F(ThreeStations, BroadcastGoesToEveryAuthenticatedLink)
{
    Join(A, B);
    Join(A, C);
    TCommStackPacket* update = A.Stack.NewPacket();
    update->CommandName = "ServerSlaveUpdate";
    update->Description = "Update";
    update->XMLText = "<SLAVE ID=\"AAAA0001\"/>";
    update->Send();
    std::vector<std::string> descriptions;
    for (std::uint32_t i = 0; i < A.Stack.PacketList->GetCount(); ++i) {
        const std::string& d = A.Stack.PacketList->GetData(i)->Description;
        if (d.rfind("Update", 0) == 0) descriptions.push_back(d);
    }
    EXPECT_EQ(descriptions, (std::vector<std::string>{"Update to 127.0.0.2", "Update to 127.0.0.3"}));
    EXPECT_TRUE(WaitFor([&] { return B.Count("ServerSlaveUpdate") == 1 && C.Count("ServerSlaveUpdate") == 1; }));
}

TEST_F(ThreeStations, ServerListMakesBConnectToC)
{
    Join(C, A);
    Join(B, A);
    // A's list for B names C; B opens a link to C, which authenticates it.
    ASSERT_TRUE(WaitFor([&] {
        return B.Stack.NetPort->IsConnectedTo("127.0.0.3") &&
               C.Logged("Authentication granted to connection #CCCC0000 from 127.0.0.2");
    }));
    EXPECT_TRUE(C.Logged("Incoming connection from 127.0.0.2"));
    // A holds two accepted links that both started as AAAA0000; each took
    // its own peer's id.
    auto keys = A.Keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"AAAABBBB", "AAAACCCC"}));
}

TEST_F(ThreeStations, CloseAllConnectionsSendsWhatIsQueuedAndClosesEachLinkOnce)
{
    Join(A, B);
    Join(A, C);
    // A link still connecting: nobody listens on 127.0.0.4.
    A.Stack.NetPort->Connect("127.0.0.4");
    std::vector<std::string> closed;
    A.Stack.OnConnectionClosed = [&](TNetPortConnection* link) { closed.push_back(link->GetRemoteAddress()); };
    TCommStackPacket* bye = A.Stack.NewPacket();
    bye->CommandName = "ServerSlaveClose";
    bye->Send();  // queued on both links, not yet written
    A.Stack.NetPort->CloseAllConnections();
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
    EXPECT_EQ(A.Stack.NetPort->Connections->GetCount(), 0u);
    // The peers see the close after the message (they may link again later
    // through their server lists).
    EXPECT_TRUE(WaitFor([&] {
        return B.Logged("Connection #BBBBAAAA closed to 127.0.0.1") &&
               C.Logged("Connection #CCCCAAAA closed to 127.0.0.1");
    }));
    EXPECT_EQ(B.Count("ServerSlaveClose"), 1u);
    EXPECT_EQ(C.Count("ServerSlaveClose"), 1u);
    testsupport::ProcessEventsFor(100ms);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());  // the closed link reports no error
}

TEST_F(ThreeStations, ConnectingAgainReusesTheLink)
{
    Join(A, B);
    TNetPortConnection* link = A.Stack.NetPort->FindConnection("127.0.0.2");
    A.Stack.NetPort->Connect("127.0.0.2");
    ASSERT_EQ(A.Stack.NetPort->Connections->GetCount(), 1u);
    EXPECT_EQ(A.Stack.NetPort->Connections->GetData(0), link);
    // The peer drops the old link and authenticates the new one.
    EXPECT_TRUE(WaitFor([&] {
        const auto lines = B.LogLines();
        return std::count(lines.begin(), lines.end(), "Incoming connection from 127.0.0.1") == 2 &&
               B.Stack.NetPort->Connections->GetCount() == 1 && link->IsConnected() &&
               B.Logged("Connection #BBBBAAAA closed to 127.0.0.1");
    }));
}

TEST_F(ThreeStations, LinksAreWrittenToXML)
{
    Join(A, B);
    TXMLFile doc;
    TXMLNode* netPort = doc.AddNode("NET_PORT");
    A.Stack.NetPort->WriteXML(netPort);
    TXMLNode* saved = netPort->GetNode("CONNECTION_LIST", false);
    ASSERT_TRUE(saved && saved->u32GetNodeCount() == 1u);
    EXPECT_EQ(saved->GetNodeAt(0)->strGetAttributeValue("REMOTE_ADDRESS", ""), "127.0.0.2");
    EXPECT_EQ(saved->GetNodeAt(0)->strGetAttributeValue("REMOTE_PORT", ""), std::to_string(port));

    TXMLNode* info = doc.AddNode("CONNECTION_LIST");
    B.Stack.NetPort->WriteConnectionsXML(info);
    ASSERT_EQ(info->u32GetNodeCount(), 1u);
    TXMLNode* c = info->GetNodeAt(0);
    EXPECT_EQ(c->strGetAttributeValue("LOCAL_ID", ""), "BBBB");
    EXPECT_EQ(c->strGetAttributeValue("REMOTE_ID", ""), "AAAA");
    EXPECT_EQ(c->strGetAttributeValue("LOCAL_ADDRESS", ""), "127.0.0.2");
    EXPECT_EQ(c->strGetAttributeValue("LOCAL_PORT", ""), std::to_string(port));
    EXPECT_EQ(c->strGetAttributeValue("REMOTE_ADDRESS", ""), "127.0.0.1");
    EXPECT_EQ(c->strGetAttributeValue("CONNECTED", ""), "1");
    EXPECT_EQ(c->strGetAttributeValue("CONNECTION_TYPE", ""), "1");
}

struct ConnectCase {
    std::string name;
    std::string address;
};
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class FailedConnect : public ::testing::TestWithParam<ConnectCase> {};

TEST_P(FailedConnect, IsReportedAsAConnectErrorAndLeavesNoLink)
{
    testsupport::Dialogs().Clear();
    Station s("127.0.0.1", "AAAA", nettest::FreePort());
    s.Stack.NetPort->Connect(GetParam().address);
    ASSERT_TRUE(WaitFor([&] { return s.Stack.NetPort->Connections->GetCount() == 0; }));
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"Socket Error: 'Cannot open socket connection'!"});
}

INSTANTIATE_TEST_SUITE_P(Addresses, FailedConnect,
                         ::testing::Values(ConnectCase{"Empty", ""}, ConnectCase{"HostName", "localhost"},
                                           ConnectCase{"NotAnAddress", "999.1.1.1"},
                                           ConnectCase{"NobodyListening", "127.0.0.5"}),
                         [](const ::testing::TestParamInfo<ConnectCase>& info) { return info.param.name; });

struct ServerPortCase {
    std::string name;
    std::string text;
    bool opens;
};
void PrintTo(const ServerPortCase& c, std::ostream* os) { *os << c.name; }

class ServerPort : public ::testing::TestWithParam<ServerPortCase> {};

TEST_P(ServerPort, OpensOnlyOnAValidFreePort)
{
    const std::uint16_t free = nettest::FreePort();
    Station s("127.0.0.1", "AAAA", free);
    // Something else already listens on the port that is taken.
    Station other("127.0.0.1", "BBBB", nettest::FreePort());
    ASSERT_TRUE(other.Open());
    std::string text = GetParam().text;
    if (text == "free") text = std::to_string(free);
    if (text == "taken") text = std::to_string(other.Stack.NetPort->ServerPort());
    EXPECT_EQ(s.Stack.NetPort->OpenServer(text), GetParam().opens);
    EXPECT_EQ(s.Stack.NetPort->IsServerOpen(), GetParam().opens);
    EXPECT_EQ(s.Stack.NetPort->ServerError.empty(), GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(Texts, ServerPort,
                         ::testing::Values(ServerPortCase{"EmptyTextUsesTheSetting", "", true},
                                           ServerPortCase{"GivenPort", "free", true},
                                           ServerPortCase{"Zero", "0", false},
                                           ServerPortCase{"Negative", "-1", false},
                                           ServerPortCase{"AboveRange", "65536", false},
                                           ServerPortCase{"AlreadyInUse", "taken", false}),
                         [](const ::testing::TestParamInfo<ServerPortCase>& info) { return info.param.name; });

TEST(ServerPortText, ThatIsNoNumberRaisesAConversionError)
{
    Station s("127.0.0.1", "AAAA", nettest::FreePort());
    EXPECT_THROW(s.Stack.NetPort->OpenServer("33x"), platform::ConversionError);
    EXPECT_FALSE(s.Stack.NetPort->IsServerOpen());
}

}  // namespace
