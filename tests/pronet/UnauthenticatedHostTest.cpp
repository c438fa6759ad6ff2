// Hosts that never give the password, attacking a running station over
// loopback from raw sockets (crowds of idle connections from up to 1000
// addresses among them), and a host that gives it and then asks for more
// than it should: each case ends with a legitimate peer that logs in, pings
// the station and mirrors its slave, so an attack that locks the station up,
// keeps the peer out or steals its traffic fails the case.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <unordered_set>

#include "app/SlaveFrame.h"
#include "app/VarixPort.h"
#include "comm/ComPortConnection.h"
#include "comm/NetworkFrame.h"
#include "components/CommPort.h"
#include "components/Tcompressor.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/Definitions.h"
#include "pronet/ProNetStations.h"
#include "pronet/RulesPeer.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"

using namespace std::chrono_literals;
using pronettest::Station;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

std::string Frame(const std::string& command, const std::string& id, const std::string& xml = "")
{
    return netframe::EncodeFrame(command, id, xml).value();
}

std::string Header(std::uint32_t length)
{
    return std::string{'\x02', static_cast<char>(length >> 24), static_cast<char>((length >> 16) & 0xFF),
                       static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
}

std::string Repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Resident memory of this process in bytes.
std::int64_t ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::int64_t kb = 0;
            status >> kb;
            return kb * 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A non-blocking connection from the loopback address to the station's
// port on 127.0.0.1, its connect under way; -1 when no socket is left.
int ConnectFrom(const std::string& from, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return fd;
}

// A host on a loopback address that speaks raw frames and records the
// frames it gets.
struct RawHost {
    RawHost(const std::string& from, const std::string& to, std::uint16_t port)
    {
        socket.bind(QHostAddress(QString::fromStdString(from)), 0);
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = socket.readAll();
            for (const std::string& body : reader.Feed(bytes.constData(), static_cast<std::size_t>(bytes.size())))
                if (auto decoded = netframe::DecodeBody(body)) {
                    if (!keepTexts) std::string().swap(decoded->XMLText);
                    received.push_back(std::move(*decoded));
                }
        });
        QObject::connect(&socket, &QTcpSocket::disconnected, [this] { closed = true; });
        QObject::connect(&socket, &QTcpSocket::bytesWritten, [this] { WriteRepeated(); });
        socket.connectToHost(QHostAddress(QString::fromStdString(to)), port);
    }
    void Send(const std::string& bytes) { socket.write(bytes.data(), static_cast<qint64>(bytes.size())); }
    // Sends the bytes that many times, a copy at a time as the station takes
    // them, so that this host buffers little of its own.
    void SendRepeated(const std::string* bytes, int times)
    {
        repeated = bytes;
        repeatsLeft = times;
        WriteRepeated();
    }
    void WriteRepeated()
    {
        while (repeated && repeatsLeft > 0 && socket.bytesToWrite() < (1 << 20)) {
            --repeatsLeft;
            Send(*repeated);
        }
    }
    void SendMessage(const std::string& command, const std::string& id, const std::string& xml = "")
    {
        Send(Frame(command, id, xml));
    }
    const netframe::TDecodedBody* Got(const std::string& command) const
    {
        for (const auto& d : received)
            if (d.CommandName == command) return &d;
        return nullptr;
    }
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> commands;
        for (const auto& d : received) commands.push_back(d.CommandName);
        return commands;
    }

    QTcpSocket socket;
    netframe::TNetworkFrameReader reader;
    std::vector<netframe::TDecodedBody> received;
    bool closed = false;
    // Whether the texts of what arrives are kept (a flooding host keeps
    // none: the station's slave updates would grow this process).
    bool keepTexts = true;
    const std::string* repeated = nullptr;
    int repeatsLeft = 0;
};

class UnauthenticatedHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        ASSERT_NE(port, 0);
        a = std::make_unique<Station>("AAAA", "127.0.0.1", port);
        ASSERT_TRUE(a->Listen());
        serving = ServeSlave(*a, sim);
        ASSERT_TRUE(serving);
    }

    // The station polls the simulated slave at address 1 on its serial port 1.
    static TMDIChild* ServeSlave(Station& station, sim::SimSlave& slave)
    {
        slave.AddSlave(1, 1);
        slave.SetInputData(1, 0, "5294CE4");
        TComPortConnection* connection = station.Form->ComPort->GetConnection("ComPort1");
        connection->GetCommPort()->vSetDevicePath(slave.DevicePath());
        station.Form->ComPort->OpenPort("ComPort1");
        return station.Form->CreateSlave(1);
    }

    Station& Peer()
    {
        if (!b) {
            b = std::make_unique<Station>("BBBB", "127.0.0.2", port);
            EXPECT_TRUE(b->Listen());
        }
        return *b;
    }

    // The legitimate peer at 127.0.0.2 logs in before the station's login
    // time would close its link, its ping is acknowledged, and the station's
    // slave appears on it as a mirror that follows the station's poll.
    void LegitimatePeerWorks()
    {
        Station& peer = Peer();
        if (!peer.LinkTo(*a)) {
            const auto start = std::chrono::steady_clock::now();
            peer.ConnectTo(*a);
            ASSERT_TRUE(WaitFor([&] { return a->LinkTo(peer) && peer.LinkTo(*a); }, a->Net()->LoginTimeout))
                << "no login within the login time";
            loginTime = std::chrono::steady_clock::now() - start;
        }
        // The ping is sent again if the peer's stack gives up on it (its
        // time to live, about 10 s): after a flood the station may still be
        // taking the frames the flooding links left queued, and the peer in
        // this process waits behind them for its turns to decode too.
        auto result = std::make_shared<int>(-1);
        std::vector<int> results;
        const auto sendPing = [&] {
            *result = -1;
            TCommStackPacket* ping = peer.Form->CommStack->NewPacket();
            ping->CommandName = "ServerPing";
            ping->Destination = a->Address;
            ping->OnResponse = [result](TCommStackPacket* p) { *result = static_cast<int>(p->Result); };
            ping->Send();
        };
        sendPing();
        ASSERT_TRUE(WaitFor(
            [&] {
                if (*result == cspResultDone) return true;
                if (*result >= 0) {
                    results.push_back(*result);
                    sendPing();
                }
                return false;
            },
            120s))
            << "ping not acknowledged; " << results.size() << " pings ended without (results " << ::testing::PrintToString(results) << ")";
        TMDIChild* mirror = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (mirror = peer.Window(serving->SlaveId)) != nullptr; }, 30s)) << "no mirror";
        // A read still out (a remote one, say) would carry the inputs the
        // slave had when it heard it, and the poll below would not start.
        ASSERT_TRUE(WaitFor([&] { return !serving->Poller.Busy() && !serving->Poller.AwaitingAnswer(); }, 30s))
            << "the serving window stays busy";
        sim.SetInputData(1, 0, next ? "5294CE4" : "3123456");
        const std::uint32_t expected = next ? 660u : 0x123u;
        next = !next;
        serving->ManualUpdateButtonClick();
        EXPECT_TRUE(WaitFor([&] { return mirror->Frame(0)->Port(PI::AI1)->Value == expected; }, 30s))
            << "the mirror does not follow";
        EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    }

    std::size_t LoginLinks(const std::string& address = "") const
    {
        std::size_t n = 0;
        TNetPortConnectionList* links = a->Net()->Connections;
        for (std::uint32_t i = 0; i < links->GetCount(); ++i) {
            TNetPortConnection* link = links->GetData(i);
            if (link && link->InLogin() && (address.empty() || link->GetRemoteAddress() == address)) ++n;
        }
        return n;
    }
    std::size_t Logged(const std::string& prefix) const
    {
        std::size_t n = 0;
        for (const std::string& line : a->LogLines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    std::size_t ReceivedListed() const
    {
        std::size_t n = 0;
        TCommStackPacketList* packets = a->Form->CommStack->PacketList;
        for (std::uint32_t i = 0; i < packets->GetCount(); ++i) n += packets->GetData(i)->Received ? 1 : 0;
        return n;
    }

    std::uint16_t port = pronettest::FreePort();
    sim::SimSlave sim;
    std::unique_ptr<Station> a;
    std::unique_ptr<Station> b;
    TMDIChild* serving = nullptr;
    std::chrono::steady_clock::duration loginTime{};
    bool next = false;
};

TEST_F(UnauthenticatedHost, PingsAcksAndLargeBodiesAreDroppedAtTheirHeaders)
{
    // Per host: 3000 pings and acknowledgements, then 16 bodies just below
    // the frame limit (16 MB), then a body that inflates to 64 MiB.
    std::string pings;
    for (int i = 0; i < 1500; ++i) pings += Frame("ServerPing", "P000") + Frame("ServerAck", "A000", "ZZZZ");
    const std::string large = Header(netframe::MaxFrameLength - 1) + std::string(netframe::MaxFrameLength - 1, 'x');
    TCompressor compressor;
    const std::string bomb = compressor.strCompressString("0006B000" + std::string(64u << 20, '<'));
    [[maybe_unused]] const std::int64_t before = ResidentBytes();
    // The hosts send 800 MB: on a slow, busy machine that takes longer than
    // the login time, which would close their links before the end.
    a->Net()->LoginTimeout = 120s;

    std::vector<std::unique_ptr<RawHost>> hosts;
    for (const char* from : {"127.0.0.5", "127.0.0.6", "127.0.0.7"})
        hosts.push_back(std::make_unique<RawHost>(from, a->Address, port));
    ASSERT_TRUE(WaitFor([&] {
        for (auto& h : hosts)
            if (!h->Got("ServerAuthenticationRequest")) return false;
        return true;
    }));
    const auto start = std::chrono::steady_clock::now();
    for (auto& h : hosts) {
        h->Send(pings);
        h->Send(Header(static_cast<std::uint32_t>(bomb.size())) + bomb);
        h->SendRepeated(&large, 16);
    }
    const std::uint64_t perHost = 3000 + 1 + 16;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (std::uint32_t i = 0; i < a->Net()->Connections->GetCount(); ++i) {
                TNetPortConnection* link = a->Net()->Connections->GetData(i);
                if (link->InLogin() && link->DroppedFrames != perHost) return false;
            }
            return LoginLinks() == hosts.size();
        },
        100s));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);

    // Nothing listed, nothing answered, nothing kept.
    EXPECT_EQ(ReceivedListed(), 0u);
    for (auto& h : hosts) EXPECT_EQ(h->Commands(), std::vector<std::string>{"ServerAuthenticationRequest"});
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer holds freed memory back: the bound binds the
    // plain build only.
    EXPECT_LT(ResidentBytes() - before, 20 << 20);
#endif
    // A line a second per link at most.
    EXPECT_GE(Logged("Unauthenticated packet dropped from"), hosts.size());
    EXPECT_LE(Logged("Unauthenticated packet dropped from"), hosts.size() * static_cast<std::size_t>(seconds.count() + 1));
    LegitimatePeerWorks();
}

TEST_F(UnauthenticatedHost, XMLBodiesAreNotInflatedOrParsedBeforeTheGate)
{
    RawHost host("127.0.0.5", a->Address, port);
    ASSERT_TRUE(WaitFor([&] { return host.Got("ServerAuthenticationRequest") != nullptr; }));
    // Bodies within 4 KiB that inflate to megabytes of nested lines.
    std::string nested;
    for (int i = 0; i < 50000; ++i) nested += "<SLAVE SLAVE_ID=\"AAAA0001\">\r\n";
    std::string frames;
    std::string frame;
    int count = 0;
    for (const char* command : {"ServerSlaveList", "ServerSlaveUpdate", "ServerSlaveCreate", "ServerServerInfo",
                                "SlaveRemoteSet"}) {
        frame = Frame(command, "X000", nested);
        ASSERT_LE(frame.size() - 5, TNetPortConnection::kLoginBodyLimit) << command;
        for (int i = 0; i < 20; ++i, ++count) frames += frame;
    }
    // What inflating and reading one of these bodies costs this thread, the
    // thread the station reads its links on.
    const double decodeStart = ThreadCpuSeconds();
    const auto decoded = netframe::DecodeBody(frame.substr(5));
    ASSERT_TRUE(decoded);
    TXMLFile parsed;
    parsed.LoadFromString(decoded->XMLText);
    const double decodeOne = ThreadCpuSeconds() - decodeStart;
    // Dropping all of them at the gate costs the thread less than decoding
    // ten would (CPU time, whatever the machine's load).
    const double cpuStart = ThreadCpuSeconds();
    host.Send(frames);
    TNetPortConnection* link = a->Net()->FindConnection("127.0.0.5");
    ASSERT_TRUE(link);
    ASSERT_TRUE(WaitFor([&] { return link->DroppedFrames == static_cast<std::uint64_t>(count); }, 30s));
    const double cpuDrop = ThreadCpuSeconds() - cpuStart;
    std::cout << "dropping " << count << " bodies took " << static_cast<int>(cpuDrop * 1000) << " ms of CPU; decoding one "
              << static_cast<int>(decodeOne * 1000) << " ms\n";
    EXPECT_LT(cpuDrop, 10 * decodeOne);
    EXPECT_EQ(ReceivedListed(), 0u);
    EXPECT_EQ(a->Mirrors().size(), 0u);
    LegitimatePeerWorks();
}

TEST_F(UnauthenticatedHost, IdleConnectionsMakeRoomOldestFirstAndAreHeldBackAfterTimingOut)
{
    // The default login time: all that follows up to the time-outs must
    // happen within it, which a busy machine does in far less than 10 s.
    EXPECT_EQ(a->Net()->LoginTimeout, 10s);
    std::vector<std::unique_ptr<RawHost>> hosts;
    const auto open = [&](const char* from, int count) {
        for (int i = 0; i < count; ++i) hosts.push_back(std::make_unique<RawHost>(from, a->Address, port));
    };
    const auto closed = [&] {
        std::size_t n = 0;
        for (auto& h : hosts) n += h->closed ? 1 : 0;
        return n;
    };
    // Six idle connections from each of three addresses: the four newest of
    // each stay, the two oldest are pushed out.
    for (const char* from : {"127.0.0.5", "127.0.0.6", "127.0.0.7"}) open(from, 6);
    ASSERT_TRUE(WaitFor([&] { return closed() == 6 && LoginLinks() == 12; }));
    for (std::size_t i = 0; i < hosts.size(); ++i) EXPECT_EQ(hosts[i]->closed, i % 6 < 2) << "host " << i;
    for (const char* from : {"127.0.0.5", "127.0.0.6", "127.0.0.7"})
        EXPECT_EQ(LoginLinks(from), TNetPort::kMaxLoginLinksPerAddress) << from;
    EXPECT_GE(Logged("Connection from 127.0.0.5 closed: pushed out by a newer connection from 127.0.0.5"), 1u);
    // A peer still logs in beside them.
    LegitimatePeerWorks();
    // Two more addresses fill the sixteen places and go beyond: each
    // newcomer pushes out the oldest link of an address holding the most.
    open("127.0.0.8", 4);
    ASSERT_TRUE(WaitFor([&] { return LoginLinks() == TNetPort::kMaxLoginLinks; }));
    open("127.0.0.9", 4);
    ASSERT_TRUE(WaitFor([&] { return closed() == 10 && LoginLinks("127.0.0.9") == 4; }));
    EXPECT_EQ(LoginLinks(), TNetPort::kMaxLoginLinks);
    for (const char* from : {"127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"})
        EXPECT_EQ(LoginLinks(from), 3u) << from;
    for (std::size_t i : {2, 8, 14, 18}) EXPECT_TRUE(hosts[i]->closed) << "host " << i;

    // Idle links go when their time is up; the peer's link stays.
    ASSERT_TRUE(WaitFor([&] { return closed() == hosts.size(); }));
    EXPECT_EQ(LoginLinks(), 0u);
    EXPECT_EQ(Logged("Connection from 127.0.0.6 closed: not authenticated within 10 s"), 3u);
    // Six logins without an answer within a minute: the address waits.
    EXPECT_GE(Logged("Connections from 127.0.0.6 held back for"), 1u);
    // Refused at once: with a login time far beyond the wait, nothing else
    // closes it within the wait.
    a->Net()->LoginTimeout = std::chrono::minutes(10);
    {
        RawHost again("127.0.0.6", a->Address, port);
        ASSERT_TRUE(WaitFor([&] { return again.closed; }, 30s));
        EXPECT_TRUE(again.received.empty());
    }
    EXPECT_EQ(Logged("Connection from 127.0.0.6 refused: held back after logins that timed out"), 1u);
    LegitimatePeerWorks();
}

TEST_F(UnauthenticatedHost, AcceptingPausesWhenNoDescriptorIsLeft)
{
    // A client socket made before the limit is lowered: its connect needs
    // no descriptor of its own, the station's accept does.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.5", &from.sin_addr);
    ASSERT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    // The threads the stations started take their descriptors (event
    // loops make a wake-up pipe) before none is left: on a loaded machine
    // they may still be starting.
    testsupport::ProcessEventsFor(500ms);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd)
        if (fcntl(fd, F_GETFD) != -1) highest = fd;
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Holes below the limit are filled as well.
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);

    // While the connection waits, the station does not spin: it says it
    // cannot accept (waited for, not assumed within a time), and tries again
    // once a pause at most.
    const auto limitedAt = std::chrono::steady_clock::now();
    const double cpuBefore = ThreadCpuSeconds();
    testsupport::ProcessEventsFor(1500ms);
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    const bool said = WaitFor([&] { return Logged("Cannot accept connection") >= 1; });
    const std::size_t tries = Logged("Cannot accept connection");
    const auto limitedFor = std::chrono::steady_clock::now() - limitedAt;
    for (int fd : fillers) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_EQ(connected, 0);
    EXPECT_LT(cpu, 0.3);
    EXPECT_TRUE(said);
    EXPECT_LE(tries, 2u + static_cast<std::size_t>(limitedFor / TNetPort::kAcceptPause));
    // Accepting resumes: the waiting connection is taken, and a peer gets in.
    EXPECT_TRUE(WaitFor([&] { return Logged("Incoming connection from 127.0.0.5") == 1; }, 30s));
    ::close(client);
    LegitimatePeerWorks();
}

TEST_F(UnauthenticatedHost, OnAPeersAddressGetsNoneOfItsTrafficAndClosesNoneOfItsMirrors)
{
    // The peer serves a slave of its own, which the station mirrors.
    sim::SimSlave peerSim;
    LegitimatePeerWorks();
    TMDIChild* peerSlave = ServeSlave(Peer(), peerSim);
    ASSERT_TRUE(peerSlave);
    TMDIChild* mirrorOnA = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (mirrorOnA = a->Window(peerSlave->SlaveId)) != nullptr; }, 30s));

    // A second host on the peer's address. The login time is made far longer
    // than the waits below, so its link closing within them was closed by
    // its leaving.
    a->Net()->LoginTimeout = std::chrono::minutes(10);
    RawHost host("127.0.0.2", a->Address, port);
    ASSERT_TRUE(WaitFor([&] { return host.Got("ServerAuthenticationRequest") != nullptr; }));
    // Traffic of the real peer: pings, the slave's updates, remote reads.
    LegitimatePeerWorks();
    TMDIChild* mirrorOnB = Peer().Window(serving->SlaveId);
    ASSERT_TRUE(mirrorOnB);
    mirrorOnB->ManualUpdateButtonClick();
    ASSERT_TRUE(WaitFor([&] { return !mirrorOnB->Poller.Busy(); }, 30s));
    mirrorOnA->ManualUpdateButtonClick();
    ASSERT_TRUE(WaitFor([&] { return !mirrorOnA->Poller.Busy(); }, 30s));
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(host.Commands(), std::vector<std::string>{"ServerAuthenticationRequest"});

    // Its leaving closes nothing of the peer's.
    host.socket.disconnectFromHost();
    // Closed with the host's leaving, not by the login time.
    ASSERT_TRUE(WaitFor([&] { return LoginLinks() == 0; }, 30s));
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(a->Window(peerSlave->SlaveId), mirrorOnA);
    LegitimatePeerWorks();
}

TEST_F(UnauthenticatedHost, GuessesGetOneAnswerPerConnectionAndFiveDenialsBlockTheAddress)
{
    const std::string denied = "Authentication denied to connection #";
    // The login time is made far longer than the waits below, so a link
    // that closes within them was closed by the rule under test.
    a->Net()->LoginTimeout = std::chrono::minutes(10);
    // One connection, many guesses: one denial, and the link closes 2 s
    // after it without the acknowledgement.
    {
        RawHost host("127.0.0.6", a->Address, port);
        ASSERT_TRUE(WaitFor([&] { return host.Got("ServerAuthenticationRequest") != nullptr; }));
        host.SendMessage("ServerAck", "0001", host.Got("ServerAuthenticationRequest")->PacketId);
        for (int i = 0; i < 50; ++i) host.SendMessage("ServerAuthenticationRequestResponse", "0002", "guess");
        host.SendMessage("ServerAuthenticationRequestResponse", "0003", TCommStack::BuiltInAdminPassword);
        // Closed by the 2 s after the denial (not at once), not by the login time.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitFor([&] { return host.closed; }, 30s));
        EXPECT_GT(std::chrono::steady_clock::now() - start, 1500ms);
        EXPECT_EQ(Logged(denied), 1u);
        EXPECT_EQ(Logged("Authentication granted to connection #"), 0u);
        EXPECT_TRUE(host.Got("ServerAuthenticationDenied"));
    }
    // Four more denials, each acknowledged: the link closes on it, not after
    // the time after a denial (made far longer than the wait here).
    a->Net()->DeniedCloseTimeout = std::chrono::minutes(10);
    for (int n = 2; n <= 5; ++n) {
        RawHost host("127.0.0.6", a->Address, port);
        ASSERT_TRUE(WaitFor([&] { return host.Got("ServerAuthenticationRequest") != nullptr; }));
        host.SendMessage("ServerAuthenticationRequestResponse", "0002", "guess");
        ASSERT_TRUE(WaitFor([&] { return host.Got("ServerAuthenticationDenied") != nullptr; }));
        host.SendMessage("ServerAck", "0004", host.Got("ServerAuthenticationDenied")->PacketId);
        ASSERT_TRUE(WaitFor([&] { return host.closed; }, 30s));
        EXPECT_EQ(Logged(denied), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(Logged("Connections from 127.0.0.6 refused for 60 s after 5 denied authentications"), 1u);
    // The right password is no use from that address now: closed at once,
    // not after the login time.
    for (int i = 0; i < 3; ++i) {
        RawHost host("127.0.0.6", a->Address, port);
        ASSERT_TRUE(WaitFor([&] { return host.closed; }, 30s));
        EXPECT_TRUE(host.received.empty());
    }
    EXPECT_EQ(Logged("Connections from 127.0.0.6 refused"), 1u);
    LegitimatePeerWorks();
}

TEST_F(UnauthenticatedHost, AGrantIsTakenOnlyOnAnOwnLinkWaitingForIt)
{
    // An accepted host that announces a grant.
    RawHost host("127.0.0.7", a->Address, port);
    ASSERT_TRUE(WaitFor([&] { return host.Got("ServerAuthenticationRequest") != nullptr; }));
    host.SendMessage("ServerAuthenticationGranted", "0001");
    TNetPortConnection* link = a->Net()->FindConnection("127.0.0.7");
    ASSERT_TRUE(link);
    ASSERT_TRUE(WaitFor([&] { return link->DroppedFrames == 1; }));
    EXPECT_EQ(Logged("Authentication granted to 127.0.0.7"), 0u);
    EXPECT_TRUE(link->InLogin());

    // A server the station connects to, sending a grant it was not asked for.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress(QStringLiteral("127.0.0.8")), port));
    a->ConnectTo("127.0.0.8");
    ASSERT_TRUE(WaitFor([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> toStation(server.nextPendingConnection());
    netframe::TNetworkFrameReader reader;
    std::vector<std::string> got;
    QObject::connect(toStation.get(), &QTcpSocket::readyRead, [&] {
        const QByteArray bytes = toStation->readAll();
        for (const std::string& body : reader.Feed(bytes.constData(), static_cast<std::size_t>(bytes.size())))
            if (auto d = netframe::DecodeBody(body)) got.push_back(d->CommandName);
    });
    const auto send = [&](const std::string& command) {
        const std::string frame = Frame(command, "0009");
        toStation->write(frame.data(), static_cast<qint64>(frame.size()));
    };
    // An unasked grant on the station's own link is acknowledged and changes nothing.
    send("ServerAuthenticationGranted");
    ASSERT_TRUE(WaitFor([&] { return Logged("Unexpected ServerAuthenticationGranted ignored from 127.0.0.8") == 1; }));
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(got, std::vector<std::string>{"ServerAck"});
    // Asked for the password, the station trusts the server it chose.
    send("ServerAuthenticationRequest");
    ASSERT_TRUE(WaitFor([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<std::string>{"ServerAck", "ServerAck", "ServerAuthenticationRequestResponse"}));
    send("ServerAuthenticationGranted");
    ASSERT_TRUE(WaitFor([&] { return got.size() == 7; }));
    EXPECT_EQ(got[3], "ServerAck");
    EXPECT_EQ(got[4], "ServerGetServerInfo");
    EXPECT_EQ(Logged("Authentication granted to 127.0.0.8"), 1u);
    // A second grant is no longer awaited: acknowledged, nothing asked again.
    send("ServerAuthenticationGranted");
    ASSERT_TRUE(WaitFor([&] { return Logged("Unexpected ServerAuthenticationGranted ignored from 127.0.0.8") == 2; }));
    ASSERT_TRUE(WaitFor([&] { return got.size() == 8; }));
    EXPECT_EQ(got.back(), "ServerAck");
    testsupport::ProcessEventsFor(100ms);
    EXPECT_EQ(got.size(), 8u);
    LegitimatePeerWorks();
}

// Runs a loop on a thread of its own until Stop; the loop asks Running().
// Declared as the last member of its owner, it is joined before the members
// the loop uses go.
class LoopThread {
public:
    LoopThread() = default;
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;
    ~LoopThread() { Stop(); }
    void Start(std::function<void()> loop) { thread_ = std::thread(std::move(loop)); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool Running() const { return !stop_; }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Floods the station with pings from raw sockets on a thread of its own,
// reconnecting each socket that the station closes.
class PingFlood {
public:
    PingFlood(std::uint16_t port, std::vector<std::string> from) : port_(port), from_(std::move(from))
    {
        for (int i = 0; i < 2000; ++i) chunk_ += Frame("ServerPing", "F000");
        loop_.Start([this] { Run(); });
    }
    void Stop() { loop_.Stop(); }
    std::uint64_t Bytes() const { return bytes_; }
    std::uint64_t Connects() const { return connects_; }

private:
    struct Socket {
        int fd = -1;
        std::size_t offset = 0;
        std::string from;
    };
    void Open(Socket& s)
    {
        s.fd = ConnectFrom(s.from, port_);
        s.offset = 0;
        ++connects_;
    }
    void Run()
    {
        std::vector<Socket> sockets;
        for (const std::string& from : from_) sockets.push_back({-1, 0, from});
        char sink[4096];
        while (loop_.Running()) {
            bool wrote = false;
            for (Socket& s : sockets) {
                if (s.fd < 0) Open(s);
                const ssize_t n = ::send(s.fd, chunk_.data() + s.offset, chunk_.size() - s.offset,
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    bytes_ += static_cast<std::uint64_t>(n);
                    s.offset = (s.offset + static_cast<std::size_t>(n)) % chunk_.size();
                    wrote = true;
                }
                const ssize_t r = ::recv(s.fd, sink, sizeof sink, MSG_DONTWAIT);
                const bool gone = r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) ||
                                  (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS &&
                                   errno != ENOTCONN);
                if (gone) {
                    ::close(s.fd);
                    s.fd = -1;
                }
            }
            if (!wrote) std::this_thread::sleep_for(1ms);
        }
        for (Socket& s : sockets)
            if (s.fd >= 0) ::close(s.fd);
    }

    std::uint16_t port_;
    std::vector<std::string> from_;
    std::string chunk_;
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> connects_{0};
    LoopThread loop_;
};

TEST_F(UnauthenticatedHost, APingFloodOfTwentySecondsLeavesTheStationServing)
{
    Peer();
    serving->ManualUpdateButtonClick();
    ASSERT_TRUE(WaitFor([&] { return !serving->Poller.Busy() && !serving->Poller.AwaitingAnswer(); }, 30s));
    testsupport::ProcessEventsFor(200ms);
    // The thread's own use at rest (two main windows and this test's event
    // loop) over half a second: the measure of idle.
    double idleCpu = 0;
    for (int slot = 0; slot < 2; ++slot) {
        const double c0 = ThreadCpuSeconds();
        testsupport::ProcessEventsFor(500ms);
        idleCpu = std::max(idleCpu, ThreadCpuSeconds() - c0);
    }
    const std::int64_t rssBefore = ResidentBytes();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto flood = std::make_unique<PingFlood>(port, std::vector<std::string>{"127.0.0.5", "127.0.0.5", "127.0.0.5",
                                                                             "127.0.0.6", "127.0.0.6", "127.0.0.6"});
    // The local slave is polled throughout; the peer logs in on the way.
    // A poll is missed when it ends by its answer time (2 s) rather than by
    // the slave's answer; the wait is long enough for either.
    std::size_t polls = 0;
    std::size_t pollsMissed = 0;
    bool peerIn = false;
    while (std::chrono::steady_clock::now() - start < 20s) {
        const std::size_t frames = sim.FrameCount();
        const std::uint64_t answers = serving->Poller.AnswersProcessed;
        serving->ManualUpdateButtonClick();
        if (WaitFor([&] { return sim.FrameCount() > frames && !serving->Poller.Busy(); }, 30s) &&
            serving->Poller.AnswersProcessed > answers)
            ++polls;
        else
            ++pollsMissed;
        if (!peerIn && std::chrono::steady_clock::now() - start > 5s) {
            LegitimatePeerWorks();
            peerIn = true;
        }
        testsupport::ProcessEventsFor(300ms);
    }
    const double cpuFlood = ThreadCpuSeconds() - cpuStart;
    flood->Stop();
    const std::uint64_t bytes = flood->Bytes();
    const std::uint64_t connects = flood->Connects();
    flood.reset();
    const std::int64_t rssGrowth = ResidentBytes() - rssBefore;

    // The station's thread comes back to its use at rest once it has
    // drained what the kernel still held of the flood (3 s plain, up to 4 s
    // seen under the address sanitizer): a thread that went on spinning
    // never would. The time it took is printed, not bound.
    constexpr int kRestSlots = 40;
    double idleAfter = -1;
    std::string cpuSlots;
    for (int slot = 1; slot <= kRestSlots && idleAfter < 0; ++slot) {
        const double c0 = ThreadCpuSeconds();
        testsupport::ProcessEventsFor(500ms);
        const double used = ThreadCpuSeconds() - c0;
        cpuSlots += " " + std::to_string(static_cast<int>(used * 1000)) + " ms";
        if (used < idleCpu * 1.5 + 0.02) idleAfter = slot * 0.5;
    }
    std::cout << "flood: " << bytes / 1000 << " kB in 20 s (" << bytes / 21 / 20 << " pings/s), " << connects
              << " connections; station thread CPU " << cpuFlood << " s; polls " << polls << " (missed "
              << pollsMissed << "); peer login " << std::chrono::duration_cast<std::chrono::milliseconds>(loginTime).count()
              << " ms; resident growth " << rssGrowth / (1 << 20) << " MiB; idle after " << idleAfter << " s (thread CPU per half second:" << cpuSlots << "; at rest " << static_cast<int>(idleCpu * 1000) << " ms)\n";
    EXPECT_TRUE(peerIn);  // logged in before the login time closed its link
    EXPECT_GT(polls, 0u);
#ifndef __SANITIZE_ADDRESS__
    // Under the address sanitizer the station runs several times slower and
    // holds freed memory back: these bind the plain build only.
    EXPECT_EQ(pollsMissed, 0u);
    EXPECT_LT(rssGrowth, 100 << 20);
#endif
    EXPECT_GE(idleAfter, 0);
    TCommStackPacketList* packets = a->Form->CommStack->PacketList;
    for (std::uint32_t i = 0; i < packets->GetCount(); ++i) {
        const TCommStackPacket* p = packets->GetData(i);
        EXPECT_FALSE(p->Received && p->Source != "127.0.0.2") << p->Source << " " << p->CommandName;
    }
    LegitimatePeerWorks();
}

// Open descriptors of this process.
std::size_t OpenDescriptors()
{
    std::size_t n = 0;
    for (int fd = 0; fd < 65536; ++fd) n += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return n;
}

std::size_t CountElements(const TXMLNode* node, std::size_t& attributes)
{
    std::size_t n = 1;
    attributes += node->u32GetAttributeCount();
    for (std::uint32_t i = 0; i < node->u32GetNodeCount(); ++i) n += CountElements(node->GetNodeAt(i), attributes);
    return n;
}

enum class PeerAbuse { NestedXML, ManyElements, ServerList10000, SlaveLists1000, RemoteGets300 };

struct AbuseCase {
    const char* name;
    PeerAbuse abuse;
};

// A host that logs in with the right password and then asks for more than
// it should, beside a legitimate peer that mirrors the station's slave.
class LoggedInHost : public UnauthenticatedHost {
protected:
    void SetUp() override
    {
        UnauthenticatedHost::SetUp();
        if (HasFatalFailure()) return;
        LegitimatePeerWorks();
        host = LogIn("127.0.0.9");
    }
    std::unique_ptr<RawHost> LogIn(const std::string& from)
    {
        auto h = std::make_unique<RawHost>(from, a->Address, port);
        EXPECT_TRUE(WaitFor([&] { return h->Got("ServerAuthenticationRequest") != nullptr; }));
        if (!h->Got("ServerAuthenticationRequest")) return h;
        h->SendMessage("ServerAck", "0001", h->Got("ServerAuthenticationRequest")->PacketId);
        h->SendMessage("ServerAuthenticationRequestResponse", "0002", TCommStack::BuiltInAdminPassword);
        EXPECT_TRUE(WaitFor([&] { return h->Got("ServerAuthenticationGranted") != nullptr; }));
        return h;
    }
    std::size_t HostGot(const std::string& command) const
    {
        std::size_t n = 0;
        for (const auto& d : host->received) n += d.CommandName == command ? 1 : 0;
        return n;
    }
    // Manual polls of the station's slave for the time given: each is
    // counted missed when it ended without its answer (by the answer time),
    // however long the station took to take the answer in.
    std::pair<std::size_t, std::size_t> PollFor(std::chrono::milliseconds duration)
    {
        std::size_t polls = 0;
        std::size_t missed = 0;
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            const std::size_t frames = sim.FrameCount();
            const auto answers = serving->Poller.AnswersProcessed;
            serving->ManualUpdateButtonClick();
            WaitFor([&] { return sim.FrameCount() > frames && !serving->Poller.Busy() && !serving->Poller.AwaitingAnswer(); }, 30s);
            if (serving->Poller.AnswersProcessed > answers)
                ++polls;
            else
                ++missed;
            testsupport::ProcessEventsFor(50ms);
        }
        return {polls, missed};
    }
    std::unique_ptr<RawHost> host;
};

class LoggedInPeer : public LoggedInHost, public ::testing::WithParamInterface<AbuseCase> {};

TEST_P(LoggedInPeer, AskingTooMuchCostsTheStationLittleAndTheLegitimatePeerNothing)
{
    // Twenty more local slaves make each slave list twenty times larger.
    if (GetParam().abuse == PeerAbuse::SlaveLists1000) {
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(a->Form->CreateSlave(1));
    }
    testsupport::ProcessEventsFor(200ms);
    const std::size_t descriptors = OpenDescriptors();
    const std::int64_t before = ResidentBytes();
    const std::size_t framesBefore = sim.FrameCount();
    std::string frames;
    int sent = 0;
    switch (GetParam().abuse) {
    case PeerAbuse::NestedXML: {
        // Each body inflates to 16 MB of opening lines, one inside the other.
        const std::string nested = Repeated("<SLAVE>\r\n", (netframe::MaxInflatedSize - 64) / 9);
        const std::string frame = Frame("ServerSlaveList", "N000", nested);
        for (; sent < 10; ++sent) frames += frame;
        break;
    }
    case PeerAbuse::ManyElements: {
        std::string body;
        for (int i = 0; body.size() < netframe::MaxInflatedSize - 200; ++i)
            body += "<SLAVE>\r\n<SLAVE_ID>BBBB" + std::to_string(i % 10000) + "</SLAVE_ID>\r\n</SLAVE>\r\n";
        const std::string frame = Frame("ServerSlaveList", "M000", body);
        for (; sent < 10; ++sent) frames += frame;
        break;
    }
    case PeerAbuse::ServerList10000: {
        // Nobody listens on these addresses.
        std::string body;
        for (int i = 0; i < 10000; ++i)
            body += "<CONNECTION>\r\n<ADDRESS>127.3." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) +
                    "</ADDRESS>\r\n<PORT>" + std::to_string(port) + "</PORT>\r\n</CONNECTION>\r\n";
        frames = Frame("ServerServerList", "S000", body);
        sent = 1;
        break;
    }
    case PeerAbuse::SlaveLists1000:
        for (; sent < 1000; ++sent) frames += Frame("ServerGetSlaveList", "G" + std::to_string(sent % 1000));
        break;
    case PeerAbuse::RemoteGets300:
        for (; sent < 300; ++sent) frames += Frame("SlaveRemoteGet", "R" + std::to_string(sent % 1000), serving->SlaveId);
        break;
    }
    const auto sentAt = std::chrono::steady_clock::now();
    host->Send(frames);
    // The local slave keeps being polled while the station takes it all.
    const auto [polls, missed] = PollFor(3s);
    EXPECT_EQ(missed, 0u);
    switch (GetParam().abuse) {
    case PeerAbuse::NestedXML:
    case PeerAbuse::ManyElements: {
        const std::string refused = "Message from 127.0.0.9 [ServerSlaveList][";
        ASSERT_TRUE(WaitFor([&] { return Logged(refused) == static_cast<std::size_t>(sent); }, 30s)) << Logged(refused);
        EXPECT_EQ(a->Mirrors().size(), 0u);
        break;
    }
    case PeerAbuse::ServerList10000: {
        // The list is taken up to its bound and each address is tried in
        // turn, at the spacing of automatic attempts; every failure is a
        // line of the log.
        const auto allTried = 5 * TNetPort::kMaxLearntAddresses * TNetPort::kDialSpacing + 30s;
        ASSERT_TRUE(WaitFor([&] { return Logged("Connection to 127.3.") == TNetPort::kMaxLearntAddresses; }, allTried))
            << Logged("Connection to 127.3.");
        EXPECT_EQ(Logged("Server list from 127.0.0.9: 32 of 10000 addresses taken"), 1u);
        EXPECT_EQ(a->Net()->LearntAddressesWaiting(), 0u);
        testsupport::ProcessEventsFor(200ms);
        EXPECT_LT(OpenDescriptors(), descriptors + 10);
        break;
    }
    case PeerAbuse::SlaveLists1000: {
        ASSERT_TRUE(WaitFor([&] { return HostGot("ServerAck") >= 1000; }, 30s)) << HostGot("ServerAck");
        // Requests that came while an answer was not acknowledged took that
        // answer (this host acknowledges nothing); an answer stays for its
        // VTTL, so a machine that takes longer than that over the requests
        // sends one more answer per VTTL, never one per request.
        const auto took = std::chrono::steady_clock::now() - sentAt;
        const auto life = std::chrono::seconds(std::max<std::uint32_t>(1, a->Form->CommStack->DefaultVTTL));
        EXPECT_LE(HostGot("ServerSlaveList"), 1u + static_cast<std::size_t>(took / life))
            << "in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        std::cout << HostGot("ServerSlaveList") << " slave lists answered 1000 requests\n";
        break;
    }
    case PeerAbuse::RemoteGets300: {
        ASSERT_TRUE(WaitFor([&] { return HostGot("ServerAck") >= 300; }, 30s)) << HostGot("ServerAck");
        // The polls of this test and a few for the reads, not one per read.
        // How many is a matter of timing (a read that comes while no request
        // is out makes one); a slow machine spreads the reads over more
        // round trips, so the bound is far from one per read, not a figure.
        EXPECT_LE(sim.FrameCount() - framesBefore, polls + static_cast<std::size_t>(sent) / 4);
        EXPECT_GE(serving->RemoteGetsMerged, 1u);
        std::cout << serving->RemoteGetsMerged << " of 300 remote reads merged, "
                  << sim.FrameCount() - framesBefore - polls << " polls beside this test's\n";
        break;
    }
    }
    testsupport::ProcessEventsFor(200ms);
    const std::int64_t growth = ResidentBytes() - before;
    std::cout << GetParam().name << ": resident growth " << growth / 1024 << " KiB, " << polls << " polls\n";
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer holds freed memory back: the bound binds the plain build only.
    EXPECT_LT(growth, 50 << 20);
#endif
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    EXPECT_FALSE(host->closed);
    // No packet keeps a parsed body after its handling.
    TCommStackPacketList* packets = a->Form->CommStack->PacketList;
    for (std::uint32_t i = 0; i < packets->GetCount(); ++i)
        EXPECT_FALSE(packets->GetData(i)->Received && packets->GetData(i)->XMLBody) << packets->GetData(i)->CommandName;
    LegitimatePeerWorks();
}

INSTANTIATE_TEST_SUITE_P(
    Abuses, LoggedInPeer,
    ::testing::Values(AbuseCase{"NestedXML", PeerAbuse::NestedXML}, AbuseCase{"ManyElements", PeerAbuse::ManyElements},
                      AbuseCase{"ServerList10000", PeerAbuse::ServerList10000},
                      AbuseCase{"SlaveLists1000", PeerAbuse::SlaveLists1000},
                      AbuseCase{"RemoteGets300", PeerAbuse::RemoteGets300}),
    [](const ::testing::TestParamInfo<AbuseCase>& info) { return std::string(info.param.name); });

// A mirror whose name and port labels are far longer than anything shown:
// the station cuts what it measures and draws, and keeps polling: every
// poll is answered (the rate is printed, not asserted).
TEST_F(LoggedInHost, LongNamesAndLabelsOfAPeersSlaveAreShownCutAndEveryPollIsAnswered)
{
    const auto [before, missedBefore] = PollFor(3s);
    TXMLFile document;
    document.ParseText(serving->NetworkXMLText());
    ASSERT_EQ(document.u32GetNodeCount(), 1u);
    TXMLNode* slave = document[0];
    const std::string id = "C" + serving->SlaveId.substr(1);
    const std::string name(1000000, 'N');
    const std::string label(30000, 'L');
    slave->GetAttribute("SLAVE_ID", true)->Value = id;
    slave->GetAttribute("NAME", true)->Value = name;
    TXMLNode* unit = slave->GetNode("EXTENSION_0");
    ASSERT_TRUE(unit);
    for (std::uint32_t i = 0; i < unit->u32GetNodeCount(); ++i) {
        unit->GetNodeAt(i)->GetAttribute("LABEL", true)->Value = label;
        unit->GetNodeAt(i)->GetAttribute("UNIT", true)->Value = std::string(30000, 'U');
    }
    host->SendMessage("ServerSlaveCreate", "C001", document.strGetAsText());
    TMDIChild* mirror = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (mirror = a->Window(id)) != nullptr; }, 30s));
    const auto [after, missed] = PollFor(3s);
    std::cout << "polls in 3 s: " << before << " before, " << after << " with the mirror\n";
    EXPECT_EQ(missedBefore, 0u);
    EXPECT_EQ(missed, 0u);
    EXPECT_GT(after, 0u);
    // The data keeps what came; what is shown is cut.
    EXPECT_EQ(mirror->SlaveName, name);
    EXPECT_EQ(mirror->Frame(0)->Port(PI::AI1)->Label, label);
    EXPECT_LE(mirror->windowTitle().size(), 300);
    EXPECT_EQ(mirror->Caption().substr(0, 255), name.substr(0, 255));
    EXPECT_FALSE(host->closed);
    EXPECT_TRUE(b->LinkTo(*a));
    LegitimatePeerWorks();
}

// Bodies that inflate to the largest size taken, sent without pause on four
// links: by logged-in peers, or by servers this station linked to. Every
// poll of the station's slave meanwhile is answered, the frames are taken,
// what each link holds and the process's memory stay bounded, and the links
// stay up. (The poll rate beside the flood is a figure of the machine's load
// as much as of the station: printed, not asserted.)
struct BodyFloodCase {
    const char* name;
    bool servers;
};

class BodyFlood : public LoggedInHost, public ::testing::WithParamInterface<BodyFloodCase> {};

TEST_P(BodyFlood, FourLinksSendingTheLargestBodiesLeaveEveryPollAnswered)
{
    const std::string frame = Frame("ServerPing", "P000", std::string(netframe::MaxInflatedSize - 64, 'X'));
    // The station's slave updates are not kept in this process.
    host->keepTexts = false;
    testsupport::ProcessEventsFor(200ms);
    const auto [before, missedBefore] = PollFor(5s);
    ASSERT_EQ(missedBefore, 0u);
    const std::int64_t memoryBefore = ResidentBytes();
    std::vector<std::unique_ptr<RawHost>> hosts;
    QTcpServer server;
    std::vector<std::unique_ptr<QTcpSocket>> accepted;
    std::vector<int> left;
    if (GetParam().servers) {
        // A server that sends the bodies to every station linking to it.
        ASSERT_TRUE(server.listen(QHostAddress("127.0.0.20"), port));
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                accepted.emplace_back(s);
                auto send = [s, &frame] {
                    while (s->bytesToWrite() < (1 << 20)) s->write(frame.data(), static_cast<qint64>(frame.size()));
                };
                QObject::connect(s, &QTcpSocket::bytesWritten, send);
                send();
            }
        });
        for (int i = 0; i < 4; ++i) a->ConnectTo("127.0.0.20");
        ASSERT_TRUE(WaitFor([&] { return accepted.size() == 4; }, 30s)) << accepted.size();
    } else {
        for (int i = 0; i < 4; ++i) {
            hosts.push_back(LogIn("127.0.0." + std::to_string(10 + i)));
            hosts.back()->keepTexts = false;
            hosts.back()->SendRepeated(&frame, 1 << 30);
        }
    }
    // What each link holds is sampled all along the flood: the socket's own
    // buffer is bounded between the link's turns too, not only at the end.
    std::int64_t mostHeld = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        for (std::uint32_t i = 0; i < a->Net()->Connections->GetCount(); ++i) {
            TNetPortConnection* link = a->Net()->Connections->GetData(i);
            const std::int64_t inSocket = link->Socket ? link->Socket->bytesAvailable() : 0;
            mostHeld = std::max(mostHeld, static_cast<std::int64_t>(link->HeldBytes()) + inSocket);
        }
    });
    const auto taken = [&] {
        std::uint64_t n = 0;
        for (std::uint32_t i = 0; i < a->Net()->Connections->GetCount(); ++i)
            n += a->Net()->Connections->GetData(i)->PacketsReceived;
        return n;
    };
    sampler.start(5);
    const auto [during, missed] = PollFor(30s);
    // The frames are taken: a hundred of them are waited for while the flood
    // goes on, however many a busy machine took in the polls' time.
    const bool tookMany = WaitFor([&] { return taken() > 100u; });
    sampler.stop();
    testsupport::ProcessEventsFor(200ms);
    const std::int64_t growth = ResidentBytes() - memoryBefore;
    const std::uint64_t pings = taken();
    std::cout << GetParam().name << ": polls " << before << " in 5 s before, " << during << " in 30 s during; "
              << pings << " frames taken; resident growth " << growth / 1024 << " KiB; a link held at most "
              << mostHeld / 1024 << " KiB\n";
    EXPECT_EQ(missed, 0u);
    EXPECT_GT(during, 0u);
    EXPECT_TRUE(tookMany) << pings;
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(growth, 100 << 20);
#endif
    EXPECT_LE(mostHeld, static_cast<std::int64_t>(TNetPortConnection::kMaxPendingBytes + netframe::MaxFrameLength) +
                            TNetPortConnection::kMaxSocketBuffer);
    for (auto& h : hosts) EXPECT_FALSE(h->closed);
    hosts.clear();
    accepted.clear();
    server.close();
    LegitimatePeerWorks();
}

INSTANTIATE_TEST_SUITE_P(Links, BodyFlood,
                         ::testing::Values(BodyFloodCase{"FourLoggedInPeers", false},
                                           BodyFloodCase{"FourLinksToAHostileServer", true}),
                         [](const ::testing::TestParamInfo<BodyFloodCase>& info) { return std::string(info.param.name); });

TEST_F(UnauthenticatedHost, AFullStationsSlaveListIsWithinTheBoundsOfABody)
{
    std::size_t attributes = 0;
    TXMLFile body;
    body.ParseText(serving->NetworkXMLText());
    ASSERT_EQ(body.u32GetNodeCount(), 1u);
    const std::size_t elements = CountElements(body[0], attributes);
    EXPECT_LE(elements * static_cast<std::size_t>(MaxSlaveCount), TCommStackPacket::kMaxBodyNodes) << elements;
    EXPECT_LE(attributes * static_cast<std::size_t>(MaxSlaveCount), TCommStackPacket::kMaxBodyAttributes) << attributes;
}

TEST_F(UnauthenticatedHost, ALoggedInPeerGetsAnAcknowledgementOfARepeatedPasswordAnswer)
{
    RawHost host("127.0.0.9", a->Address, port);
    ASSERT_TRUE(WaitFor([&] { return host.Got("ServerAuthenticationRequest") != nullptr; }));
    host.SendMessage("ServerAuthenticationRequestResponse", "0002", TCommStack::BuiltInAdminPassword);
    ASSERT_TRUE(WaitFor([&] { return host.Got("ServerAuthenticationGranted") != nullptr; }));
    host.SendMessage("ServerAuthenticationRequestResponse", "0003", TCommStack::BuiltInAdminPassword);
    host.SendMessage("ServerAuthenticationRequestResponse", "0004", "guess");
    const auto acked = [&](const std::string& id) {
        for (const auto& d : host.received)
            if (d.CommandName == "ServerAck" && d.XMLText == id) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return acked("0003") && acked("0004"); }));
    EXPECT_EQ(Logged("Authentication response ignored from 127.0.0.9"), 2u);
    EXPECT_EQ(Logged("Authentication granted to connection #"), 1u);
    EXPECT_EQ(Logged("Authentication denied"), 0u);
    EXPECT_FALSE(host.closed);
    LegitimatePeerWorks();
}

// Idle connections from many loopback addresses, made on a thread of their
// own: they send nothing. Each address either keeps one connection open and
// opens a new one 100 ms after the station closed it, or opens a new one at
// a fixed interval, keeping every one the station leaves open.
class IdleCrowd {
public:
    IdleCrowd(std::uint16_t port, std::vector<std::string> from, std::chrono::milliseconds every,
              std::string greeting = std::string())
        : port_(port), every_(every), greeting_(std::move(greeting))
    {
        for (std::string& address : from) addresses_.push_back({std::move(address), {}, {}});
        loop_.Start([this] { Run(); });
    }
    void Stop() { loop_.Stop(); }
    std::uint64_t Connects() const { return connects_; }
    std::uint64_t ClosedByStation() const { return closed_; }

private:
    struct Address {
        std::string from;
        std::vector<int> fds;
        std::chrono::steady_clock::time_point next;
    };
    int Open(const std::string& from)
    {
        const int fd = ConnectFrom(from, port_);
        if (fd < 0) return -1;
        ++connects_;
        if (!greeting_.empty()) greet_.insert(fd);
        return fd;
    }
    void Run()
    {
        const bool keepOne = every_.count() == 0;
        char sink[4096];
        while (loop_.Running()) {
            const auto now = std::chrono::steady_clock::now();
            std::vector<pollfd> polled;
            std::vector<std::pair<std::size_t, std::size_t>> owner;
            for (std::size_t a = 0; a < addresses_.size(); ++a) {
                Address& address = addresses_[a];
                const bool due = now >= address.next && (!keepOne || address.fds.empty());
                if (due && address.fds.size() < 64) {
                    if (const int fd = Open(address.from); fd >= 0) address.fds.push_back(fd);
                    address.next = now + (keepOne ? std::chrono::milliseconds(0) : every_);
                }
                for (std::size_t i = 0; i < address.fds.size(); ++i) {
                    const bool greet = greet_.count(address.fds[i]) != 0;
                    polled.push_back({address.fds[i], static_cast<short>(POLLIN | POLLRDHUP | (greet ? POLLOUT : 0)), 0});
                    owner.emplace_back(a, i);
                }
            }
            if (::poll(polled.data(), polled.size(), 10) <= 0) continue;
            std::vector<std::pair<std::size_t, std::size_t>> gone;
            for (std::size_t k = 0; k < polled.size(); ++k) {
                if (polled[k].revents == 0) continue;
                // Once connected, the greeting goes out (a half header, say).
                if ((polled[k].revents & POLLOUT) && greet_.erase(polled[k].fd) != 0)
                    ::send(polled[k].fd, greeting_.data(), greeting_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                if ((polled[k].revents & ~POLLOUT) == 0) continue;
                const ssize_t r = ::recv(polled[k].fd, sink, sizeof sink, MSG_DONTWAIT);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) gone.push_back(owner[k]);
            }
            // Closed ones leave, the last of an address first.
            for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
                Address& address = addresses_[it->first];
                greet_.erase(address.fds[it->second]);
                ::close(address.fds[it->second]);
                address.fds.erase(address.fds.begin() + static_cast<std::ptrdiff_t>(it->second));
                ++closed_;
                if (keepOne) address.next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            }
        }
        for (Address& address : addresses_)
            for (int fd : address.fds) ::close(fd);
    }

    std::uint16_t port_;
    std::chrono::milliseconds every_;
    std::string greeting_;
    // Connections whose greeting is still to be sent.
    std::unordered_set<int> greet_;
    std::vector<Address> addresses_;
    std::atomic<std::uint64_t> connects_{0};
    std::atomic<std::uint64_t> closed_{0};
    LoopThread loop_;
};

struct CrowdCase {
    const char* name;
    int addresses;
    // 0: one connection per address, re-opened when closed.
    std::chrono::milliseconds every;
};

class FullLoginTable : public UnauthenticatedHost, public ::testing::WithParamInterface<CrowdCase> {};

// The login table stays full of idle connections; a legitimate peer still
// logs in, ten times in a row, each time on a new link. Once granted, its
// address goes first and is never pushed out: from the second round on it
// is granted on its first link (a link pushed out or timed out before its
// grant would make the peer dial again). In the first round it is one new
// address among the crowd's: its link may be pushed out before it answers,
// and the dialer brings it in. (Dials and the time each grant took are
// printed.)
TEST_P(FullLoginTable, ALegitimatePeerIsGrantedTenTimesInARowOnItsFirstLinkOnceKnown)
{
    // Each idle connection takes a descriptor here; the station's side
    // closes all but its sixteen places.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const CrowdCase c = GetParam();
    std::vector<std::string> from;
    for (int i = 0; i < c.addresses; ++i)
        from.push_back("127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    IdleCrowd crowd(port, from, c.every);
    ASSERT_TRUE(WaitFor([&] { return LoginLinks() == TNetPort::kMaxLoginLinks; }, 30s)) << LoginLinks();
    Station& peer = Peer();
    pronettest::DialWatch dials(peer.Net());
    std::uint64_t connectsBefore = 0;
    for (int round = 1; round <= 10; ++round) {
        // Before the peer comes, the crowd fills the table again (one link
        // per address), or goes on connecting (the station holds back
        // addresses whose links time out or are pushed out).
        if (c.every.count() == 0)
            ASSERT_TRUE(WaitFor([&] { return LoginLinks() == TNetPort::kMaxLoginLinks; }, 30s))
                << "round " << round << ": " << LoginLinks() << " waiting";
        else
            ASSERT_TRUE(WaitFor([&] { return crowd.Connects() > connectsBefore; }, 30s)) << "round " << round;
        connectsBefore = crowd.Connects();
        const auto start = std::chrono::steady_clock::now();
        const std::size_t dialsBefore = dials.Times.size();
        peer.ConnectTo(*a);
        ASSERT_TRUE(WaitFor([&] { return a->LinkTo(peer) && peer.LinkTo(*a); }, 30s)) << "round " << round;
        const std::size_t dialled = dials.Times.size() - dialsBefore;
        if (round > 1) {
            EXPECT_EQ(dialled, 1u) << "round " << round << ": granted before, yet not on its first link";
        }
        const auto took = std::chrono::steady_clock::now() - start;
        std::cout << "round " << round << ": granted in "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after " << dialled
                  << " dial(s), " << crowd.Connects() - connectsBefore << " idle connections opened meanwhile\n";
        if (round == 10) break;
        peer.Net()->CloseConnection(a->Address);
        ASSERT_TRUE(WaitFor([&] { return !a->Net()->FindConnection("127.0.0.2") && !peer.Net()->FindConnection(a->Address); }));
    }
    EXPECT_GT(crowd.ClosedByStation(), 0u);
    crowd.Stop();
    LegitimatePeerWorks();
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, FullLoginTable,
    ::testing::Values(CrowdCase{"OneThousandAddressesHoldingAnIdleLinkEach", 1000, 0ms},
                      CrowdCase{"FourAddressesConnectingTwiceASecond", 4, 500ms}),
    [](const ::testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });

// Hosts on many addresses that each guess the password, one guess per
// connection, every interval (slow enough for no address to be shut out),
// on a thread of their own. A guess connection ends when the station closes it.
class Guessers {
public:
    Guessers(std::uint16_t port, std::vector<std::string> from, std::chrono::milliseconds every)
        : port_(port), every_(every)
    {
        guess_ = Frame("ServerAuthenticationRequestResponse", "0002", "NotThePassword");
        const auto now = std::chrono::steady_clock::now();
        // Spread over the interval, so that the guesses come evenly.
        for (std::size_t i = 0; i < from.size(); ++i)
            addresses_.push_back({std::move(from[i]), -1, false, now + every_ * static_cast<int>(i) / static_cast<int>(from.size())});
        loop_.Start([this] { Run(); });
    }
    void Stop() { loop_.Stop(); }
    std::uint64_t Guesses() const { return guesses_; }

private:
    struct Address {
        std::string from;
        int fd;
        bool sent;
        std::chrono::steady_clock::time_point next;
    };
    void Run()
    {
        char sink[4096];
        while (loop_.Running()) {
            const auto now = std::chrono::steady_clock::now();
            std::vector<pollfd> polled;
            std::vector<std::size_t> owner;
            for (std::size_t i = 0; i < addresses_.size(); ++i) {
                Address& a = addresses_[i];
                if (a.fd < 0 && now >= a.next) {
                    a.fd = ConnectFrom(a.from, port_);
                    a.sent = false;
                    a.next = now + every_;
                }
                if (a.fd < 0) continue;
                polled.push_back({a.fd, static_cast<short>(POLLIN | POLLRDHUP | (a.sent ? 0 : POLLOUT)), 0});
                owner.push_back(i);
            }
            if (::poll(polled.data(), polled.size(), 10) <= 0) continue;
            for (std::size_t k = 0; k < polled.size(); ++k) {
                Address& a = addresses_[owner[k]];
                if ((polled[k].revents & POLLOUT) && !a.sent) {
                    a.sent = ::send(a.fd, guess_.data(), guess_.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0;
                    if (a.sent) ++guesses_;
                }
                if ((polled[k].revents & ~POLLOUT) == 0) continue;
                const ssize_t r = ::recv(a.fd, sink, sizeof sink, MSG_DONTWAIT);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ::close(a.fd);
                    a.fd = -1;
                }
            }
        }
        for (Address& a : addresses_)
            if (a.fd >= 0) ::close(a.fd);
    }

    std::uint16_t port_;
    std::chrono::milliseconds every_;
    std::string guess_;
    std::vector<Address> addresses_;
    std::atomic<std::uint64_t> guesses_{0};
    LoopThread loop_;
};

// Two hundred addresses guess, each once every 15 s (four a minute, below
// the five denials that shut an address out): the station's password checks
// become limited, guesses go unchecked, and a real peer still gets in. How
// many checks an hour and how soon a peer gets in are the gate's rules,
// shown on the driven clock (LoginGate tests); here the real station only
// shows what happens, and in what order.
TEST_F(UnauthenticatedHost, GuessingFromTwoHundredAddressesIsLimitedAndAPeerStillGetsIn)
{
    std::vector<std::string> from;
    for (int i = 0; i < 200; ++i) from.push_back("127.4." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
    // Every line of the network log (it keeps only its last 100).
    std::vector<std::string> lines;
    a->Net()->OnLog = [&lines, log = a->Net()->OnLog](const std::string& line) {
        lines.push_back(line);
        log(line);
    };
    const auto logged = [&lines](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    Guessers guessers(port, from, 15s);
    ASSERT_TRUE(WaitFor([&] { return a->Net()->PasswordChecksThrottled(); }, 60s));
    const std::uint64_t checksAtStart = a->Net()->PasswordChecks();
    // A peer that has not guessed logs in while the guessing goes on. Each
    // of its tries may find the table full, or wait for its check behind the
    // guesses (up to the longest wait of an answer, 30 s): it tries again
    // every two seconds at most, and is given five of those longest waits,
    // since a busy machine takes the guesses in more slowly than they come.
    Station& peer = Peer();
    peer.Net()->Dialer().MaxPause = 2s;
    peer.ConnectTo(*a);
    ASSERT_TRUE(WaitFor([&] { return a->LinkTo(peer) && peer.LinkTo(*a); }, 5 * TLoginGate::kMaxAnswerWait))
        << "not granted";
    // The counts of a minute reach the log while the guessing goes on.
    ASSERT_TRUE(WaitFor([&] { return logged("In the last minute: ") >= 1; }, 5 * TLoginGate::kCountsInterval));
    const std::uint64_t checks = a->Net()->PasswordChecks() - checksAtStart;
    std::cout << guessers.Guesses() << " guesses sent, " << checks << " checked while limited\n";
    EXPECT_GT(guessers.Guesses(), checks) << "guesses went unchecked";
    EXPECT_TRUE(a->Net()->PasswordChecksThrottled());
    EXPECT_EQ(logged("Password checks limited to one a second"), 1);
    for (const std::string& line : lines)
        if (line.rfind("In the last minute: ", 0) == 0) std::cout << line << "\n";
    guessers.Stop();
    LegitimatePeerWorks();
}

// Connections that send half a header come and go 600 times a second from
// a hundred addresses, while a real peer logs in twenty times.
TEST_F(UnauthenticatedHost, ChurnOfHalfHeadersLosesNoneOfTwentyLogins)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<std::string> from;
    for (int i = 0; i < 100; ++i) from.push_back("127.5.0." + std::to_string(i + 1));
    IdleCrowd crowd(port, from, 166ms, std::string("\x02\x00\x00", 3));
    ASSERT_TRUE(WaitFor([&] { return crowd.Connects() > 1000; }, 30s));
    Station& peer = Peer();
    int granted = 0;
    for (int round = 1; round <= 20; ++round) {
        peer.ConnectTo(*a);
        if (WaitFor([&] { return a->LinkTo(peer) && peer.LinkTo(*a); })) ++granted;
        peer.Net()->CloseConnection(a->Address);
        WaitFor([&] { return !a->Net()->FindConnection("127.0.0.2") && !peer.Net()->FindConnection(a->Address); });
    }
    std::cout << granted << " of 20 logins granted; " << crowd.Connects() << " connections made, "
              << crowd.ClosedByStation() << " closed by the station\n";
    EXPECT_EQ(granted, 20);
    EXPECT_EQ(Logged("Connections from 127.0.0.2 held back"), 0u);
    crowd.Stop();
    LegitimatePeerWorks();
}

}  // namespace
