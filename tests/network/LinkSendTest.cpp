// What sending does to a packet on a link whose peer never answers: an
// acknowledgement is done once written, anything else waits for the peer's;
// the frame carries the text, and the packet, listed on for its VTTL, lets
// go of it.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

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

// Station "AAAA" on 127.0.0.1 linked to a peer on 127.0.0.2 that accepts
// and never answers; the test reads what the link wrote from `peer`.
struct SilentPeerLink {
    void SetUp()
    {
        const std::uint16_t port = nettest::FreePort();
        ASSERT_TRUE(silent.listen(QHostAddress(QStringLiteral("127.0.0.2")), port));
        a = std::make_unique<Station>("127.0.0.1", "AAAA", port);
        a->Stack.NetPort->Connect("127.0.0.2");
        link = a->Stack.NetPort->FindConnection("127.0.0.2");
        ASSERT_TRUE(link);
        ASSERT_TRUE(WaitFor([&] { return link->IsConnected() && silent.hasPendingConnections(); }));
        peer.reset(silent.nextPendingConnection());
        // Broadcasts reach a link this station opened once its peer took the
        // password: this one has, as far as the station knows.
        link->Granted = true;
    }

    QTcpServer silent;
    std::unique_ptr<Station> a;
    TNetPortConnection* link = nullptr;
    std::unique_ptr<QTcpSocket> peer;
};

class LinkSend : public ::testing::TestWithParam<SendCase>, public SilentPeerLink {
protected:
    void SetUp() override { SilentPeerLink::SetUp(); }
};

TEST_P(LinkSend, SetsTheStateAndFiresTheEventsOfItsKind)
{
    std::vector<std::string> events;
    TCommStackPacket* p = a->Stack.NewPacket();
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

// A request to a peer that ends before its link writes it (its requester
// cancels it or goes, it expires) is taken out of the link's queue: it never
// reaches the peer, while a message queued after it does.
TEST(LinkWithdraw, RequestEndedBeforeItsLinkWritesItNeverGoesOut)
{
    struct Case {
        const char* name;
        std::function<void(Station&, std::unique_ptr<TCommStackRequest>&, TCommStackPacket*)> end;
    };
    const Case cases[] = {
        {"CancelledByItsRequester", [](Station&, auto& request, TCommStackPacket*) { request->Cancel(); }},
        {"RequesterGone", [](Station&, auto& request, TCommStackPacket*) { request.reset(); }},
        {"Expired",
         [](Station& a, auto&, TCommStackPacket* p) {
             p->LifeTime = 1;
             a.Stack.TimerTimer();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentPeerLink line;
        line.SetUp();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        Station& a = *line.a;
        a.Stack.Timer->Stop();
        auto request = std::make_unique<TCommStackRequest>();
        TCommStackPacket* cancelled = a.Stack.NewPacket();
        cancelled->CommandName = "SlaveRemoteGet";
        cancelled->Destination = "127.0.0.2";
        cancelled->WaitForAnswer = true;
        ASSERT_TRUE(request->Start(cancelled, [](TCommStackPacket*, TRequestEnd) {}));
        cancelled->Send();
        TCommStackPacket* after = a.Stack.NewPacket();
        after->CommandName = "ServerPing";
        after->Destination = "127.0.0.2";
        after->Send();
        c.end(a, request, cancelled);
        ASSERT_TRUE(WaitFor([&] { return after->Sent; }));
        EXPECT_EQ(line.link->PacketsSent, 1u);
        ASSERT_TRUE(WaitFor([&] {
            return line.link->BytesSent > 0 && line.peer->bytesAvailable() == static_cast<qint64>(line.link->BytesSent);
        }));
        const QByteArray bytes = line.peer->readAll();
        netframe::TNetworkFrameReader reader;
        const auto bodies = reader.Feed(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        ASSERT_EQ(bodies.size(), 1u);
        const auto decoded = netframe::DecodeBody(bodies[0]);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->CommandName, "ServerPing");
    }
}

// A link writes at once when it has been quiet, and the broadcasts that
// gather on a busy one over several turns of the event loop go out in one
// write, no sooner than FlushInterval after its last: a peer that gets an
// update after every answer costs one socket write per interval, not one
// per packet. A message somebody waits for (a ping) goes on the next turn
// and takes the waiting broadcasts along.
class LinkFlush : public ::testing::Test, public SilentPeerLink {
protected:
    void SetUp() override { SilentPeerLink::SetUp(); }
};

TEST_F(LinkFlush, BroadcastsQueuedSoonAfterAWriteGoOutTogetherAndAPingTakesThemAlong)
{
    // Long enough that the turns below fit in it on a slow, busy machine too.
    link->FlushInterval = std::chrono::milliseconds(2000);

    // Each turn of the event loop counts one; each packet the link is given
    // notes the turn it is written on.
    int turn = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&turn] { ++turn; });
    turns.start(0);
    std::vector<TCommStackPacket*> queued;
    std::vector<int> sentAt;
    a->Stack.NetPort->OnTestEnqueue = [&](TCommStackPacket* p) {
        const std::size_t n = queued.size();
        queued.push_back(p);
        sentAt.push_back(-1);
        p->OnSent = [&sentAt, &turn, n](TCommStackPacket*) { sentAt[n] = turn; };
    };
    const auto broadcast = [&] {
        TCommStackPacket* p = a->Stack.NewPacket();
        p->CommandName = "ServerSlaveUpdate";
        p->Send();
    };
    const auto nextTurn = [&] {
        const int now = turn;
        return WaitFor([&] { return turn > now; });
    };

    const int queuedAt = turn;
    broadcast();
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return queued[0]->Sent; }));
    EXPECT_LE(sentAt[0] - queuedAt, 2);  // the quiet link wrote on the next turns
    const auto wrote = std::chrono::steady_clock::now();
    for (int n = 0; n < 3; ++n) {
        broadcast();
        ASSERT_TRUE(nextTurn());
    }
    ASSERT_TRUE(WaitFor([&] { return queued.back()->Sent; }));
    // The flush waited for the interval rather than writing on the next
    // turn; `wrote` is taken a little after the write, hence the half (a
    // lower bound, which a slow machine only makes easier to meet).
    EXPECT_GE(std::chrono::steady_clock::now() - wrote, link->FlushInterval / 2);
    EXPECT_EQ(sentAt[1], sentAt[3]) << "written in one flush";

    // A ping does not wait: with an interval far beyond the wait for it, it
    // is written at once and takes the broadcast waiting for the interval
    // along.
    link->FlushInterval = std::chrono::minutes(10);
    broadcast();
    ASSERT_TRUE(nextTurn());
    ASSERT_TRUE(nextTurn());
    EXPECT_FALSE(queued.back()->Sent) << "the broadcast waits for the interval";
    TCommStackPacket* ping = a->Stack.NewPacket();
    ping->CommandName = "ServerPing";
    ping->Destination = "127.0.0.2";
    ping->Send();
    ASSERT_TRUE(WaitFor([&] { return ping->Sent; }, std::chrono::seconds(30)));
    EXPECT_TRUE(queued.back()->Sent);
    EXPECT_EQ(sentAt[4], sentAt[5]);
    EXPECT_EQ(link->PacketsSent, 6u);
}

}  // namespace
