// The flow of one link between two stacks over loopback: a burst far above
// the bound of received packets listed per link arrives whole and in order
// (the receiver pauses its reading, the sender waits), answered pings hold no
// places, and a peer that answers nothing while its host is there is pinged
// again and again and never cut.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "StationFixture.h"
#include "platform/Clock.h"
#include "support/ScriptedDialogs.h"

namespace {

using namespace std::chrono_literals;
using nettest::Station;
using testsupport::WaitFor;

bool LogHas(const Station& station, const std::string& part)
{
    for (const std::string& line : station.LogLines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

class LinkFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        ASSERT_NE(port, 0);
    }

    // A links to B; both age their packets as a station does.
    bool Link()
    {
        A.Stack.Timer->Start(TCommStack::kTick, true);
        B.Stack.Timer->Start(TCommStack::kTick, true);
        if (!A.Open() || !B.Open()) return false;
        A.Stack.NetPort->Connect("127.0.0.2");
        return WaitFor([&] {
            return !A.Stack.NetPort->GetConnectedAddresses().empty() &&
                   !B.Stack.NetPort->GetConnectedAddresses().empty();
        });
    }

    std::uint16_t port = nettest::FreePort();
    Station A{"127.0.0.1", "AAAA", port};
    Station B{"127.0.0.2", "BBBB", port};
};

TEST_F(LinkFlowTest, BurstAboveTheBoundOfListedPacketsArrivesWholeAndInOrder)
{
    ASSERT_TRUE(Link());
    std::vector<std::string> arrived;
    B.Stack.OnMessageReceived = [&](TCommStackPacket* p) {
        if (p->CommandName == "ServerSlaveUpdate")
            arrived.push_back(p->XMLText);
        else
            B.Message(p);
        p->Handled = true;
    };
    const int burst = static_cast<int>(TCommStack::kMaxListedPerLink) + 1500;
    // B ages nothing while the burst comes, so its places fill and it must
    // pause however slowly a busy machine sends (else B would free places
    // as fast as they fill, and the bound would never be tried).
    B.Stack.Timer->Stop();
    std::vector<std::string> sent;
    for (int i = 0; i < burst; ++i) {
        TCommStackPacket* update = A.Stack.NewPacket();
        update->CommandName = "ServerSlaveUpdate";
        update->Destination = "127.0.0.2";
        update->XMLText = "<SLAVE N=\"" + std::to_string(i) + "\"/>\r\n";
        sent.push_back(update->XMLText);
        update->Send();
        if (i % 100 == 99) QCoreApplication::processEvents();
    }
    // The bound is reached: B stops reading.
    ASSERT_TRUE(WaitFor([&] { return LogHas(B, "paused"); }));
    EXPECT_LT(arrived.size(), sent.size());
    // B ages again and frees the packets it handled after their viewing
    // time (a few seconds); each time a quarter of the places is free it
    // reads on.
    B.Stack.Timer->Start(TCommStack::kTick, true);
    ASSERT_TRUE(WaitFor([&] { return arrived.size() >= sent.size(); }, 120s))
        << arrived.size() << " of " << sent.size();
    EXPECT_EQ(arrived, sent);
    // Nothing was dropped.
    EXPECT_FALSE(LogHas(B, "dropped"));
    EXPECT_TRUE(B.Stack.NetPort->IsConnectedTo("127.0.0.1"));
}

TEST_F(LinkFlowTest, AnsweredPingsHoldNoPlaces)
{
    ASSERT_TRUE(Link());
    constexpr int kPings = 500;
    int answered = 0;
    for (int i = 0; i < kPings; ++i) {
        TCommStackPacket* ping = A.Stack.NewPacket();
        ping->CommandName = "ServerPing";
        ping->Destination = "127.0.0.2";
        ping->OnResponse = [&](TCommStackPacket* p) { answered += p->Result == cspResultDone ? 1 : 0; };
        ping->Send();
    }
    ASSERT_TRUE(WaitFor([&] { return answered == kPings; }, 30s)) << answered;
    const auto pingsListed = [&](bool unhandledOnly) {
        int n = 0;
        TCommStackPacketList* list = B.Stack.PacketList;
        for (std::uint32_t i = 0; i < list->GetCount(); ++i) {
            const TCommStackPacket* p = list->GetData(i);
            if (p && p->Received && p->CommandName == "ServerPing" && (!unhandledOnly || !p->Handled)) ++n;
        }
        return n;
    };
    // Done once answered: freed after the viewing time, long before the
    // 60 s of life that an unanswered packet keeps its place for.
    EXPECT_EQ(pingsListed(true), 0);
    EXPECT_TRUE(WaitFor([&] { return pingsListed(false) == 0; }, 30s)) << pingsListed(false);
}

// Accepts connections and then neither reads nor writes: a peer that stopped.
class StoppedPeer {
public:
    explicit StoppedPeer(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
    }
    ~StoppedPeer() { ::close(fd_); }
    bool Listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// A links to a peer whose process never reads (its system takes every ping);
// the pings A's link asks for are counted. On a driven clock, A's time
// rules run on the clock the test moves.
class StoppedPeerLink : public ::testing::Test {
protected:
    void Link(bool driven)
    {
        testsupport::Dialogs().Clear();
        if (driven) scoped_ = std::make_unique<platform::ScopedClock>(clock);
        peer_ = std::make_unique<StoppedPeer>(port_);
        ASSERT_TRUE(peer_->Listening());
        A = std::make_unique<Station>("127.0.0.1", "AAAA", port_);
        A->Stack.Timer->Start(TCommStack::kTick, true);
        net = A->Stack.NetPort;
        net->LinkPingInterval = 100ms;
        net->OnTestEnqueue = [this](TCommStackPacket* p) { pings += p->CommandName == "ServerPing" ? 1 : 0; };
        net->Connect("127.0.0.2");
        TNetPortConnection* link = net->FindConnection("127.0.0.2");
        ASSERT_TRUE(link);
        ASSERT_TRUE(WaitFor([&] { return link->IsConnected(); }, 30s));
        first = link->Serial;
    }
    // The link to the peer is the first one, still connected.
    void ExpectTheFirstLink() const
    {
        TNetPortConnection* now = net->FindConnection("127.0.0.2");
        ASSERT_TRUE(now);
        EXPECT_EQ(now->Serial, first);
        EXPECT_TRUE(now->IsConnected());
        EXPECT_FALSE(LogHas(*A, "lost"));
    }
    void TearDown() override
    {
        A.reset();
        scoped_.reset();
    }

    platform::DrivenClock clock;
    std::unique_ptr<Station> A;
    TNetPort* net = nullptr;
    std::size_t pings = 0;
    std::uint64_t first = 0;

private:
    std::uint16_t port_ = nettest::FreePort();
    std::unique_ptr<platform::ScopedClock> scoped_;
    std::unique_ptr<StoppedPeer> peer_;
};

TEST_F(StoppedPeerLink, IsPingedAgainAndAgainButNeverCutWhileItsHostIsThere)
{
    ASSERT_NO_FATAL_FAILURE(Link(false));

    // Thirty ping intervals of silence (the peer's system takes every ping):
    // the link stays, pinged throughout, with no box and no line of a loss.
    // Ten pings are waited for, not counted in a time: a busy machine may ask
    // for fewer in those seconds.
    testsupport::ProcessEventsFor(3s);
    EXPECT_TRUE(WaitFor([&] { return pings >= 10u; })) << pings;
    ExpectTheFirstLink();
    EXPECT_FALSE(LogHas(*A, "Socket Error"));
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

// The rule of the test above on a clock the test drives: the link asks for
// a ping once each ping interval of silence, never sooner, and stays.
TEST_F(StoppedPeerLink, AsksForAPingOnceEachIntervalOfSilence)
{
    ASSERT_NO_FATAL_FAILURE(Link(true));
    const auto advance = [&](std::chrono::milliseconds step) {
        clock.Advance(step);
        QCoreApplication::processEvents();
    };

    advance(99ms);
    EXPECT_EQ(pings, 0u) << "asked before an interval of silence";
    advance(1ms);
    EXPECT_EQ(pings, 1u);
    for (int i = 1; i < 30; ++i) {
        advance(50ms);
        EXPECT_EQ(pings, static_cast<std::size_t>(i)) << "interval " << i;
        advance(50ms);
        EXPECT_EQ(pings, static_cast<std::size_t>(i + 1)) << "interval " << i;
    }
    ExpectTheFirstLink();
}

}  // namespace
