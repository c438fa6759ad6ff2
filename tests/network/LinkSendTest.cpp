// What sending does to a packet on a link whose peer never answers: an
// acknowledgement is done once written, anything else waits for the peer's;
// the frame carries the text, and the packet, listed on for its VTTL, lets
// go of it.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "StationFixture.h"
#include "comm/NetworkFrame.h"

namespace {

using nettest::Station;
using testsupport::WaitFor;

struct SendCase {
    std::string name;
    std::string command;
    bool waitForAnswer;
    std::vector<std::string> events;  // "sent", "response" in the order they fired
    std::uint8_t state;
    bool delivered;
};
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class LinkSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(LinkSend, SetsTheStateAndFiresTheEventsOfItsKind)
{
    const std::uint16_t port = nettest::FreePort();
    QTcpServer silent;  // accepts and never answers
    ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.2")), port));
    Station a("127.0.0.1", "AAAA", port);
    a.Stack.NetPort->Connect("127.0.0.2");
    TNetPortConnection* link = a.Stack.NetPort->FindConnection("127.0.0.2");
    ASSERT_TRUE(link);
    ASSERT_TRUE(WaitFor([&] { return link->IsConnected() && silent.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(silent.nextPendingConnection());

    std::vector<std::string> events;
    TCommStackPacket* p = a.Stack.NewPacket();
    p->CommandName = GetParam().command;
    p->Destination = "127.0.0.2";
    p->WaitForAnswer = GetParam().waitForAnswer;
    const std::string text = "<SLAVE>\r\n" + std::string(40000, 'v') + "</SLAVE>\r\n";
    p->XMLText = text;
    p->OnSent = [&](TCommStackPacket*) { events.push_back("sent"); };
    p->OnResponse = [&](TCommStackPacket*) { events.push_back("response"); };
    p->Send();
    EXPECT_TRUE(events.empty());  // written from the event loop
    ASSERT_TRUE(WaitFor([&] { return p->Sent; }));
    testsupport::ProcessEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(events, GetParam().events);
    EXPECT_EQ(p->State, GetParam().state);
    EXPECT_EQ(p->Delivered, GetParam().delivered);
    EXPECT_EQ(link->PacketsSent, 1u);
    EXPECT_TRUE(WaitFor([&] { return peer->bytesAvailable() == static_cast<qint64>(link->BytesSent); }));
    EXPECT_TRUE(p->XMLText.empty());
    EXPECT_LT(p->XMLText.capacity(), 100u);
    const QByteArray bytes = peer->readAll();
    netframe::TNetworkFrameReader reader;
    const auto bodies = reader.Feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ASSERT_EQ(bodies.size(), 1u);
    const auto decoded = netframe::DecodeBody(bodies[0]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->CommandName, GetParam().command);
    EXPECT_EQ(decoded->XMLText, text);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LinkSend,
    ::testing::Values(SendCase{"Ack", "ServerAck", false, {"sent", "response"}, cspStateSent, true},
                      SendCase{"Nack", "ServerNack", false, {"sent", "response"}, cspStateSent, true},
                      SendCase{"Ping", "ServerPing", false, {"sent"}, cspStateSent, false},
                      SendCase{"WaitingRequest", "SlaveRemoteGet", true, {"sent"}, cspStateWaitAnswer, false}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return info.param.name; });

}  // namespace
