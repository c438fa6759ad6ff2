// How a socket the station closes ends. The far end is a plain socket the
// test drives (when it reads, writes, closes), so it sees exactly what the
// system delivered: every byte the station wrote, then the end of the
// stream, never a reset that throws the last frames away; and the station
// lets go of each socket by the deadline on the clock the test moves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "RawListener.h"
#include "StationFixture.h"
#include "comm/LingeringClose.h"
#include "comm/NetworkFrame.h"
#include "platform/Clock.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

using nettest::RawListener;
constexpr int kSmallBuffer = RawListener::kSmallReceiveBuffer;

// The far end of one socket.
class RawPeer {
public:
    enum class End { Open, Ended, Reset };

    explicit RawPeer(int fd) : fd_(fd) {}
    ~RawPeer() { Close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // Reads what is there now, up to `limit` bytes.
    std::size_t Read(std::size_t limit = SIZE_MAX)
    {
        std::size_t total = 0;
        char piece[16384];
        while (fd_ >= 0 && end == End::Open && total < limit) {
            const ssize_t got = ::recv(fd_, piece, std::min(sizeof piece, limit - total), 0);
            if (got > 0) {
                Received.append(piece, static_cast<std::size_t>(got));
                total += static_cast<std::size_t>(got);
            } else if (got == 0) {
                end = End::Ended;
            } else if (errno == ECONNRESET) {
                end = End::Reset;
            } else {
                break;  // nothing more now
            }
        }
        return total;
    }
    // Reads while the station's events run, until the stream ends.
    bool ReadToEnd(std::chrono::milliseconds timeout = testsupport::kEventDeadline)
    {
        return WaitFor(
            [&] {
                Read();
                return end != End::Open;
            },
            timeout);
    }
    void Write(const std::string& bytes)
    {
        if (fd_ >= 0) (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void Close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool Closed() const { return fd_ < 0; }

    std::string Received;
    End end = End::Open;

private:
    int fd_ = -1;
};

// Bytes that show where a piece went missing or came twice.
std::string Pattern(std::size_t size, unsigned salt)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + salt + i / 251) % 251);
    return bytes;
}

// A station-side socket connected to a plain peer.
struct Pair {
    std::unique_ptr<QTcpSocket> Station;
    std::unique_ptr<RawPeer> Peer;
};

Pair Connect(const RawListener& listener)
{
    Pair pair;
    pair.Station = std::make_unique<QTcpSocket>();
    pair.Station->connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), listener.Port());
    int fd = -1;
    WaitFor([&] {
        if (fd < 0) fd = listener.Accept();
        return fd >= 0 && pair.Station->state() == QAbstractSocket::ConnectedState;
    });
    if (fd >= 0) pair.Peer = std::make_unique<RawPeer>(fd);
    // A small send buffer too: what the system does not take waits in the
    // socket's own buffer.
    pair.Station->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSmallBuffer);
    return pair;
}

// ---------------------------------------------------------------- the link

// The fault this guards against: a link closed while its peer's bytes waited
// unread was reset by the system, which threw away what it had not yet sent
// (the frames the close itself wrote, held back behind the one before), and
// what the station's own socket still held was dropped with it.
TEST(LingeringClose, ClosedLinkDeliversEveryQueuedFrameThenEndsTheStream)
{
    const std::uint16_t port = nettest::FreePort();
    RawListener listener("127.0.0.2", port);
    ASSERT_TRUE(listener.Ok());
    nettest::Station a("127.0.0.1", "AAAA", port);
    a.Stack.NetPort->Connect("127.0.0.2");
    TNetPortConnection* link = a.Stack.NetPort->FindConnection("127.0.0.2");
    ASSERT_TRUE(link);
    int fd = -1;
    ASSERT_TRUE(WaitFor([&] {
        if (fd < 0) fd = listener.Accept();
        return fd >= 0 && link->IsConnected();
    }));
    RawPeer peer(fd);
    link->Granted = true;

    // The peer has just said something the station has not read yet.
    peer.Write(netframe::EncodeFrame("ServerPing", "0101", "").value());
    std::vector<std::string> texts;
    for (unsigned i = 0; i < 3; ++i) {
        TCommStackPacket* update = a.Stack.NewPacket();
        update->CommandName = "ServerSlaveUpdate";
        update->Destination = "127.0.0.2";
        std::string text = Pattern(150000, i);
        for (char& c : text) c = static_cast<char>('0' + static_cast<unsigned char>(c) % 64);
        update->XMLText = text;
        texts.push_back(text);
        update->Send();
    }
    TCommStackPacket* bye = a.Stack.NewPacket();
    bye->CommandName = "ServerSlaveClose";
    bye->Destination = "127.0.0.2";
    bye->Send();
    a.Stack.NetPort->CloseAllConnections();

    ASSERT_TRUE(peer.ReadToEnd());
    EXPECT_EQ(peer.end, RawPeer::End::Ended);
    netframe::TNetworkFrameReader reader;
    std::vector<std::string> updates;
    std::string last;
    for (const std::string& body : reader.Feed(peer.Received.data(), peer.Received.size())) {
        const auto decoded = netframe::DecodeBody(body);
        ASSERT_TRUE(decoded);
        if (decoded->CommandName == "ServerSlaveUpdate") updates.push_back(decoded->XMLText);
        last = decoded->CommandName;
    }
    EXPECT_EQ(updates.size(), texts.size());
    EXPECT_TRUE(updates == texts);
    EXPECT_EQ(last, "ServerSlaveClose");
}

// ---------------------------------------------------------------- the rule

class LingeringCloseRule : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(listener.Ok()); }

    // A socket that wrote `size` bytes (most of them still in its buffer,
    // the peer having read nothing) after its peer sent a few of its own.
    Pair Written(std::size_t size, unsigned salt = 0)
    {
        Pair pair = Connect(listener);
        if (!pair.Peer) return pair;
        pair.Peer->Write("unread");
        const std::string bytes = Pattern(size, salt);
        pair.Station->write(bytes.data(), static_cast<qint64>(bytes.size()));
        return pair;
    }

    platform::DrivenClock clock;
    RawListener listener{"127.0.0.1", 0};
    TLingeringClose linger{clock};
};

struct PeerCase {
    const char* name;
    bool reads;       // the peer reads what comes
    bool sends;       // and sends more meanwhile
    bool closes;      // and closes once the stream ended
    bool allArrives;  // every byte, then the end of the stream
};
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class PeerKinds : public LingeringCloseRule, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerKinds, SocketLingersUntilThePeerClosesOrTheDeadline)
{
    const PeerCase& c = GetParam();
    constexpr std::size_t kSize = 400000;
    Pair pair = Written(kSize);
    ASSERT_TRUE(pair.Peer);
    RawPeer& peer = *pair.Peer;
    linger.Take(std::move(pair.Station));
    ASSERT_EQ(linger.Count(), 1u);
    EXPECT_EQ(linger.StateOf(0), TLingeringClose::TState::Sending);

    if (c.reads) {
        ASSERT_TRUE(WaitFor([&] {
            if (c.sends) peer.Write(std::string(1000, 's'));
            peer.Read();
            return peer.end != RawPeer::End::Open;
        }));
        EXPECT_EQ(peer.end, RawPeer::End::Ended);
        EXPECT_EQ(peer.Received.size(), kSize);
        EXPECT_TRUE(peer.Received == Pattern(kSize, 0));
        // Sent all and ended: waiting for the peer's close.
        ASSERT_EQ(linger.Count(), 1u);
        EXPECT_EQ(linger.StateOf(0), TLingeringClose::TState::Ended);
    } else {
        testsupport::ProcessEventsFor(50ms);
        EXPECT_EQ(linger.StateOf(0), TLingeringClose::TState::Sending);
    }
    if (c.closes) {
        peer.Close();
        // Gone at the peer's close, long before the deadline.
        EXPECT_TRUE(WaitFor([&] { return linger.Count() == 0; }));
        return;
    }
    clock.Advance(TLingeringClose::kLingerTime - 1ms);
    testsupport::ProcessEventsFor(20ms);
    EXPECT_EQ(linger.Count(), 1u);
    clock.Advance(1ms);
    EXPECT_EQ(linger.Count(), 0u);
    // The peer that never read sees a cut stream.
    peer.ReadToEnd();
    EXPECT_EQ(peer.Received == Pattern(kSize, 0), c.allArrives);
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerKinds,
                         ::testing::Values(PeerCase{"ReadsAndCloses", true, false, true, true},
                                           PeerCase{"ReadsWhileSendingAndCloses", true, true, true, true},
                                           PeerCase{"ReadsAndStays", true, false, false, true},
                                           PeerCase{"NeverReads", false, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LingeringCloseRule, SocketThatHoldsTooMuchOrIsNotConnectedEndsAtOnce)
{
    Pair big = Written(static_cast<std::size_t>(TLingeringClose::kMaxUnsent) + 300000);
    ASSERT_TRUE(big.Peer);
    linger.Take(std::move(big.Station));
    EXPECT_EQ(linger.Count(), 0u);
    linger.Take(std::make_unique<QTcpSocket>());
    EXPECT_EQ(linger.Count(), 0u);
    linger.Take(nullptr);
    EXPECT_EQ(linger.Count(), 0u);
}

TEST_F(LingeringCloseRule, OldestGivesWayAndTheRestEndWithTheirOwner)
{
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (std::size_t i = 0; i <= TLingeringClose::kMaxSockets; ++i) {
        Pair pair = Written(10, static_cast<unsigned>(i));
        ASSERT_TRUE(pair.Peer);
        linger.Take(std::move(pair.Station));
        peers.push_back(std::move(pair.Peer));
    }
    EXPECT_EQ(linger.Count(), TLingeringClose::kMaxSockets);
    // The first peer's stream ended (cut for the newest), the others' too
    // (all they were sent is out), and the first alone is gone.
    ASSERT_TRUE(peers.front()->ReadToEnd());
    EXPECT_EQ(peers.front()->Received, Pattern(10, 0));
    {
        TLingeringClose owner{clock};
        Pair pair = Written(10, 99);
        ASSERT_TRUE(pair.Peer);
        owner.Take(std::move(pair.Station));
        EXPECT_EQ(owner.Count(), 1u);
        peers.push_back(std::move(pair.Peer));
    }
    ASSERT_TRUE(peers.back()->ReadToEnd());
    EXPECT_EQ(peers.back()->Received, Pattern(10, 99));
}

// ---------------------------------------------------------------- explorer

// Random peers and sockets: sockets are written and taken, peers read a
// little or all, send, close, and the clock moves. All along: no socket
// lingers past its deadline or beyond the bound, a peer whose stream ended
// before its deadline has every byte its socket wrote, and a stream is cut
// only once its deadline passed or its socket gave way to a newer one.
class LingerExplorer {
public:
    explicit LingerExplorer(std::uint64_t seed) : random_(seed), linger_(clock_) {}

    std::string Run(int steps)
    {
        if (!listener_.Ok()) return "no listener";
        for (int step = 0; step < steps && failure_.empty(); ++step) {
            const int op = Pick(0, 9);
            if (op <= 1 && Alive() < 6) {
                Open();
            } else if (op <= 4 && !ends_.empty()) {
                Far& far = ends_[Pick(0, static_cast<int>(ends_.size()) - 1)];
                if (!far.peer->Closed()) far.peer->Read(static_cast<std::size_t>(Pick(0, 200000)));
            } else if (op == 5 && !ends_.empty()) {
                Far& far = ends_[Pick(0, static_cast<int>(ends_.size()) - 1)];
                far.peer->Write(std::string(static_cast<std::size_t>(Pick(1, 5000)), 'p'));
            } else if (op == 6 && !ends_.empty()) {
                Far& far = ends_[Pick(0, static_cast<int>(ends_.size()) - 1)];
                if (far.peer->end != RawPeer::End::Open) far.peer->Close();
            } else if (op == 7) {
                clock_.Advance(std::chrono::milliseconds(Pick(0, 2500)));
            } else {
                QCoreApplication::processEvents();
            }
            Check();
        }
        if (!failure_.empty()) return failure_;
        // Every peer still reading gets its whole stream before its deadline.
        for (Far& far : ends_) {
            if (far.peer->Closed() || far.cut || far.peer->end != RawPeer::End::Open) continue;
            if (clock_.Now() >= far.deadline) continue;
            far.peer->ReadToEnd(30s);
            if (far.peer->end != RawPeer::End::Ended)
                return "socket " + std::to_string(far.salt) + " did not end its stream";
            Check();
        }
        clock_.Advance(TLingeringClose::kLingerTime);
        QCoreApplication::processEvents();
        if (linger_.Count() != 0) return std::to_string(linger_.Count()) + " sockets linger past their deadline";
        return failure_;
    }

private:
    struct Far {
        std::unique_ptr<RawPeer> peer;
        std::string sent;
        unsigned salt = 0;
        platform::Clock::TimePoint deadline;
        bool cut = false;  // gave way to a newer socket
    };

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::size_t Alive() const
    {
        std::size_t n = 0;
        for (const Far& far : ends_) n += far.peer->Closed() ? 0 : 1;
        return n;
    }

    void Open()
    {
        Pair pair = Connect(listener_);
        if (!pair.Peer) {
            failure_ = "no connection";
            return;
        }
        Far far;
        far.salt = salt_++;
        if (Pick(0, 1)) pair.Peer->Write(std::string(static_cast<std::size_t>(Pick(1, 3000)), 'u'));
        far.sent = Pattern(static_cast<std::size_t>(Pick(0, 600000)), far.salt);
        pair.Station->write(far.sent.data(), static_cast<qint64>(far.sent.size()));
        // The bound makes the oldest still lingering give way.
        if (linger_.Count() == TLingeringClose::kMaxSockets) {
            for (Far& other : ends_) {
                if (!other.cut && clock_.Now() < other.deadline) {
                    other.cut = true;
                    break;
                }
            }
        }
        linger_.Take(std::move(pair.Station));
        far.deadline = clock_.Now() + TLingeringClose::kLingerTime;
        far.peer = std::move(pair.Peer);
        ends_.push_back(std::move(far));
    }

    void Check()
    {
        if (!failure_.empty()) return;
        if (linger_.Count() > TLingeringClose::kMaxSockets) failure_ = "more sockets linger than the bound";
        std::size_t open = 0;
        for (const Far& far : ends_) open += clock_.Now() < far.deadline && !far.cut ? 1 : 0;
        if (linger_.Count() > open) failure_ = "a socket lingers past its deadline";
        for (const Far& far : ends_) {
            const std::string& got = far.peer->Received;
            if (got.size() > far.sent.size() || far.sent.compare(0, got.size(), got) != 0)
                failure_ = "socket " + std::to_string(far.salt) + ": the peer received bytes never sent";
            else if (far.peer->end == RawPeer::End::Ended && got.size() != far.sent.size() &&
                     clock_.Now() < far.deadline && !far.cut)
                failure_ = "socket " + std::to_string(far.salt) + ": the stream ended after " +
                           std::to_string(got.size()) + " of " + std::to_string(far.sent.size()) + " bytes";
            else if (far.peer->end == RawPeer::End::Reset && clock_.Now() < far.deadline && !far.cut)
                failure_ = "socket " + std::to_string(far.salt) + ": reset before its deadline";
            if (!failure_.empty()) return;
        }
    }

    std::mt19937_64 random_;
    platform::DrivenClock clock_;
    RawListener listener_{"127.0.0.1", 0};
    TLingeringClose linger_;
    std::vector<Far> ends_;
    unsigned salt_ = 0;
    std::string failure_;
};

constexpr int kExploreSteps = 300;

std::string ReplayHint(std::uint64_t seed)
{
    return "replay: STATION_EXPLORE_SEED=" + std::to_string(seed) + " test_network --gtest_filter=LingerExplorer.*";
}

// Fixed seeds; STATION_EXPLORE_SEED=<n> runs that seed alone instead.
TEST(LingerExplorer, FixedSeedsKeepEveryInvariant)
{
    if (const char* replay = std::getenv("STATION_EXPLORE_SEED")) {
        const std::uint64_t seed = std::strtoull(replay, nullptr, 10);
        EXPECT_EQ(LingerExplorer(seed).Run(kExploreSteps), "") << ReplayHint(seed);
        return;
    }
    for (std::uint64_t seed = 1; seed <= 6; ++seed)
        EXPECT_EQ(LingerExplorer(seed).Run(kExploreSteps), "") << ReplayHint(seed);
}

// New seeds for STATION_EXPLORE_MINUTES of wall time (nothing without it).
TEST(LingerExplorer, NewSeedsForAsLongAsAsked)
{
    const char* minutes = std::getenv("STATION_EXPLORE_MINUTES");
    if (!minutes) GTEST_SKIP() << "set STATION_EXPLORE_MINUTES to explore new seeds";
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(std::atoi(minutes));
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    while (std::chrono::steady_clock::now() < end) {
        ++seed;
        std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
        std::fflush(stdout);
        ASSERT_EQ(LingerExplorer(seed).Run(kExploreSteps), "") << ReplayHint(seed);
    }
}

}  // namespace
