// A peer that stays connected but stops reading: the link stops buffering
// for it once its unsent bytes pass the cap, reports one send error when
// they stay there without progress for the stall time, and the port manager
// shows the message and drops the link. A peer that reads the same traffic
// is never cut, nor is one that reads a large burst slowly.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include "RawListener.h"
#include "StationFixture.h"
#include "comm/NetworkFrame.h"
#include "support/ScriptedDialogs.h"

namespace {

using namespace std::chrono_literals;
using nettest::Station;
using testsupport::WaitFor;

constexpr std::size_t kBodySize = 900000;
// Far more than the cap and the system's buffers together.
constexpr std::size_t kMaxPackets = 64;
// What one written packet may add on top of the cap.
constexpr qint64 kMaxOverCap = TNetPortConnection::kMaxUnsentBytes + netframe::MaxFrameLength + 5;

// Random printable text: each frame compresses on its own, so every frame of
// it stays close to the body's size.
const std::string& RandomText()
{
    static const std::string text = [] {
        std::mt19937 generator(25);
        std::string t(kBodySize, ' ');
        for (char& c : t) c = static_cast<char>(0x21 + generator() % 94);
        return t;
    }();
    return text;
}

// Listens on 127.0.0.2 with a small receive buffer and never reads what its
// accepted connection receives.
class SilentListener {
public:
    explicit SilentListener(std::uint16_t port) : listener_("127.0.0.2", port) {}
    ~SilentListener()
    {
        if (accepted_ >= 0) ::close(accepted_);
    }
    bool Listening() const { return listener_.Ok(); }
    bool Accept()
    {
        if (accepted_ < 0) accepted_ = listener_.Accept();
        return accepted_ >= 0;
    }

private:
    nettest::RawListener listener_;
    int accepted_ = -1;
};

// The largest number of unsent bytes seen right after a packet was written.
void WatchUnsent(TCommStackPacket* packet, TNetPortConnection* link, qint64& maxUnsent)
{
    packet->OnSent = [link, &maxUnsent](TCommStackPacket*) {
        maxUnsent = std::max(maxUnsent, link->Socket->bytesToWrite());
    };
}

struct LinkCase {
    std::string name;
    bool freeOnOverflow;  // the link is freed before its report runs
    int errors;
    friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
};

class StalledPeerLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(StalledPeerLink, StopsBufferingAndReportsOneSendError)
{
    const std::uint16_t port = nettest::FreePort();
    SilentListener peer(port);
    ASSERT_TRUE(peer.Listening());
    std::vector<std::unique_ptr<TCommStackPacket>> packets;
    std::vector<std::uint8_t> kinds;
    auto link = std::make_unique<TNetPortConnection>();
    link->OnSocketError = [&kinds](TNetPortConnection* c) { kinds.push_back(c->ErrorKind); };
    link->StallTimeout = 1s;  // far above a turn of the event loop on a busy machine
    link->Connect("127.0.0.2", std::to_string(port));
    ASSERT_TRUE(WaitFor([&] { return link->IsConnected() && peer.Accept(); }));

    qint64 maxUnsent = 0;
    const auto queue = [&] {
        packets.push_back(std::make_unique<TCommStackPacket>());
        TCommStackPacket* p = packets.back().get();
        p->CommandName = "SlaveUpdate";
        p->XMLText = RandomText();
        WatchUnsent(p, link.get(), maxUnsent);
        link->Enqueue(p);
        return p;
    };
    // One packet a turn of the event loop, which hands the socket's bytes to
    // the system, until one is refused.
    bool refused = false;
    while (!refused && packets.size() < kMaxPackets) {
        TCommStackPacket* p = queue();
        link->FlushQueue();
        refused = !p->Sent;
        if (!refused) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(refused) << packets.size() << " packets all written";
    EXPECT_TRUE(kinds.empty());  // reported from the event loop, not inside the flush
    EXPECT_GT(maxUnsent, TNetPortConnection::kMaxUnsentBytes);
    EXPECT_LE(maxUnsent, kMaxOverCap);

    if (GetParam().freeOnOverflow) {
        link.reset();
        testsupport::ProcessEventsFor(100ms);
    } else {
        ASSERT_TRUE(WaitFor([&] { return !kinds.empty(); }));
        // More packets while the peer still reads nothing.
        const std::size_t before = packets.size();
        for (int i = 0; i < 5; ++i) {
            queue();
            queue();
            testsupport::ProcessEventsFor(20ms);
        }
        for (std::size_t i = before; i < packets.size(); ++i) EXPECT_FALSE(packets[i]->Sent) << i;
        EXPECT_LE(link->Socket->bytesToWrite(), kMaxOverCap);
        // Closing is its owner's business: alone, the link stays open.
        EXPECT_TRUE(link->IsConnected());
    }
    EXPECT_EQ(static_cast<int>(kinds.size()), GetParam().errors);
    for (std::uint8_t kind : kinds) EXPECT_EQ(kind, eeSend);
}

INSTANTIATE_TEST_SUITE_P(Lifetimes, StalledPeerLink,
                         ::testing::Values(LinkCase{"KeptLink", false, 1}, LinkCase{"FreedLink", true, 0}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

struct PeerCase {
    std::string name;
    bool reads;
    std::vector<std::string> errors;
    friend void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }
};

class PeerThroughPortManager : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerThroughPortManager, IsCutOnlyWhenItStopsReading)
{
    const std::uint16_t port = nettest::FreePort();
    testsupport::Dialogs().Clear();
    std::unique_ptr<SilentListener> silent;
    QTcpServer reading;
    std::unique_ptr<QTcpSocket> reader;
    qint64 bytesRead = 0;
    if (GetParam().reads) {
        ASSERT_TRUE(reading.listen(QHostAddress(QStringLiteral("127.0.0.2")), port));
    } else {
        silent = std::make_unique<SilentListener>(port);
        ASSERT_TRUE(silent->Listening());
    }
    Station A("127.0.0.1", "AAAA", port);
    A.Stack.NetPort->Connect("127.0.0.2");
    TNetPortConnection* link = A.Stack.NetPort->FindConnection("127.0.0.2");
    ASSERT_TRUE(link);
    link->StallTimeout = 1s;  // far above a turn of the event loop on a busy machine
    if (GetParam().reads) {
        ASSERT_TRUE(WaitFor([&] { return link->IsConnected() && reading.hasPendingConnections(); }));
        reader.reset(reading.nextPendingConnection());
        QObject::connect(reader.get(), &QTcpSocket::readyRead, [&] { bytesRead += reader->readAll().size(); });
    } else {
        ASSERT_TRUE(WaitFor([&] { return link->IsConnected() && silent->Accept(); }));
    }

    // Updates sent two at a time, each pair once the last has been written
    // and given a moment to drain, for as long as the link is listed.
    qint64 maxUnsent = 0;
    std::size_t sent = 0;
    const auto listed = [&] { return A.Stack.NetPort->Connections->FindDataIndex(link) >= 0; };
    while (sent < kMaxPackets && listed()) {
        std::vector<TCommStackPacket*> pair;
        for (int i = 0; i < 2; ++i) {
            TCommStackPacket* p = A.Stack.NewPacket();
            p->CommandName = "SlaveUpdate";
            p->Destination = "127.0.0.2";
            p->XMLText = RandomText();
            WatchUnsent(p, link, maxUnsent);
            p->Send();
            pair.push_back(p);
        }
        ASSERT_TRUE(WaitFor([&] { return !listed() || (pair[0]->Sent && pair[1]->Sent); }));
        if (listed()) sent += 2;
        // A reading peer takes the bytes (waited for, however slowly this
        // machine lets it read), a stalled one never does (a few turns).
        WaitFor([&] { return !listed() || !link->Socket || link->Socket->bytesToWrite() == 0; },
                GetParam().reads ? std::chrono::milliseconds(testsupport::kEventDeadline) : 30ms);
    }
    testsupport::ProcessEventsFor(50ms);

    EXPECT_EQ(testsupport::Dialogs().Texts("error"), GetParam().errors);
    EXPECT_LE(maxUnsent, kMaxOverCap);
    if (GetParam().reads) {
        EXPECT_EQ(sent, kMaxPackets);
        EXPECT_TRUE(link->IsConnected());
        EXPECT_TRUE(WaitFor([&] { return bytesRead == static_cast<qint64>(link->BytesSent); }));
    } else {
        EXPECT_LT(sent, kMaxPackets);
        EXPECT_GT(maxUnsent, TNetPortConnection::kMaxUnsentBytes);
        EXPECT_FALSE(listed());
        EXPECT_FALSE(A.Stack.NetPort->FindConnection("127.0.0.2"));
        bool logged = false;
        for (std::uint32_t i = 0; i < A.Log.GetCount(); ++i)
            logged = logged || A.Log.GetItem(i)->Text.find("Cannot write to socket connection") != std::string::npos;
        EXPECT_TRUE(logged);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerThroughPortManager,
    // The cut needs no operator: no message box, a line in the network log.
    ::testing::Values(PeerCase{"StoppedReading", false, {}},
                      PeerCase{"ReadsEverything", true, {}}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.name; });

TEST(SlowPeer, TakesABurstAboveTheCapWholeWithoutBeingCut)
{
    const std::uint16_t port = nettest::FreePort();
    testsupport::Dialogs().Clear();
    QTcpServer reading;
    ASSERT_TRUE(reading.listen(QHostAddress(QStringLiteral("127.0.0.2")), port));
    Station A("127.0.0.1", "AAAA", port);
    A.Stack.NetPort->Connect("127.0.0.2");
    TNetPortConnection* link = A.Stack.NetPort->FindConnection("127.0.0.2");
    ASSERT_TRUE(link);
    link->StallTimeout = 1s;  // far above a turn of the event loop on a busy machine
    ASSERT_TRUE(WaitFor([&] { return link->IsConnected() && reading.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> reader(reading.nextPendingConnection());
    // The peer takes 256 KiB every 50 ms: the unsent bytes stay above the
    // cap for about twice the stall time, but never without progress.
    reader->setReadBufferSize(1 << 20);
    qint64 bytesRead = 0;
    QTimer drain;
    QObject::connect(&drain, &QTimer::timeout, [&] { bytesRead += reader->read(256 * 1024).size(); });
    drain.start(50);

    // The unsent bytes are taken right after each write: the socket hands
    // them to the system only later, from the event loop, and the system
    // takes a part of them within the same turn.
    std::vector<TCommStackPacket*> burst;
    qint64 maxUnsent = 0;
    std::uint32_t heldBack = 0;  // packets still queued when the cap was passed
    for (std::size_t i = 0; i < 48; ++i) {
        TCommStackPacket* p = A.Stack.NewPacket();
        p->CommandName = "SlaveUpdate";
        p->Destination = "127.0.0.2";
        p->XMLText = RandomText();
        p->OnSent = [&](TCommStackPacket*) {
            const qint64 unsent = link->Socket->bytesToWrite();
            if (unsent > TNetPortConnection::kMaxUnsentBytes && maxUnsent <= TNetPortConnection::kMaxUnsentBytes) {
                heldBack = link->Queue->GetCount();
            }
            maxUnsent = std::max(maxUnsent, unsent);
        };
        p->Send();
        burst.push_back(p);
    }
    ASSERT_TRUE(
        WaitFor([&] { return std::all_of(burst.begin(), burst.end(), [](TCommStackPacket* p) { return p->Sent; }); },
                30s));
    EXPECT_GT(maxUnsent, TNetPortConnection::kMaxUnsentBytes);
    EXPECT_GT(heldBack, 0u);
    EXPECT_LE(maxUnsent, kMaxOverCap);
    EXPECT_TRUE(link->IsConnected());
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    EXPECT_TRUE(WaitFor([&] { return bytesRead == static_cast<qint64>(link->BytesSent); }, 60s));
}

}  // namespace
