// Peers that pause for a long time keep their links, whichever side opened
// them, and lose nothing: a peer that answers pings 30 s late, and a second
// station program stopped for 60 s (its process held by a signal) and then
// continued. These wait through the pauses themselves, which the system's
// own timers bound; hence their label of their own.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTcpSocket>
#include <chrono>
#include <csignal>
#include <set>
#include <string>

#include "pronet/RulesPeer.h"
#include "pronet/ProNetStations.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/StationProgram.h"

using namespace std::chrono_literals;
using pronettest::RulesPeer;
using pronettest::Station;
using testsupport::WaitFor;

namespace {

bool LogHas(const Station& station, const std::string& part)
{
    for (const std::string& line : station.LogLines())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// ---------------------------------------------------------------- late answers

struct Opener {
    const char* name;
    bool stationOpens;
};

class LatePongs : public ::testing::TestWithParam<Opener> {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    std::uint16_t port = pronettest::FreePort();
};

TEST_P(LatePongs, APeerAnsweringPingsThirtySecondsLateKeepsItsLinkAndGetsWhatIsSent)
{
    Station station("AAAA", "127.0.0.1", port);
    ASSERT_TRUE(station.Listen());
    TMDIChild* slave = station.Form->CreateSlave(1);
    ASSERT_TRUE(slave);
    RulesPeer peer("127.0.0.2", port);
    peer.PingDelay = 30s;
    if (GetParam().stationOpens) {
        ASSERT_TRUE(peer.Listen());
        station.ConnectTo(std::string("127.0.0.2"));
    } else {
        peer.ConnectTo("127.0.0.1");
    }
    ASSERT_TRUE(WaitFor([&] { return peer.Mirrors.count(slave->SlaveId) == 1; }, 30s));
    TNetPortConnection* link = station.Net()->FindConnection("127.0.0.2");
    ASSERT_TRUE(link);
    const std::uint64_t serial = link->Serial;

    // Nothing but the late answers comes from the peer for 40 s: the station
    // pings it throughout and keeps the link.
    // Pinged all along: a ping every 5 s of quiet would be 7 or 8; a busy
    // machine runs the timers late, so three are waited for, and the answer
    // of one of them, 30 s late.
    testsupport::ProcessEventsFor(40s);
    EXPECT_TRUE(WaitFor([&] { return peer.Count("ServerPing") >= 3u && !peer.PingsAnswered.empty(); }, 150s))
        << peer.Count("ServerPing") << " pings, " << peer.PingsAnswered.size() << " answered";
    link = station.Net()->FindConnection("127.0.0.2");
    ASSERT_TRUE(link) << ::testing::PrintToString(station.LogLines());
    EXPECT_EQ(link->Serial, serial);
    EXPECT_TRUE(link->IsConnected());
    EXPECT_EQ(peer.Links(), 1u);
    EXPECT_FALSE(LogHas(station, "lost"));
    EXPECT_FALSE(LogHas(station, "Socket Error"));

    // What the station sends now reaches the peer's mirror.
    slave->BroadcastSlaveUpdate(false);
    EXPECT_TRUE(WaitFor([&] { return peer.UpdatesToMirrors >= 1; }, 30s));
    EXPECT_EQ(peer.UpdatesWithoutMirror, 0u);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

INSTANTIATE_TEST_SUITE_P(
    LinkOpenedBy, LatePongs,
    ::testing::Values(Opener{"TheStation", true}, Opener{"ThePeer", false}),
    [](const ::testing::TestParamInfo<Opener>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- a stopped station

// Records, for one station, the slave updates it queues to an address and
// the acknowledgements of them that come back.
struct Deliveries {
    Deliveries(TNetPort* net, const std::string& address) : net_(net), received_(net->OnPacketReceived)
    {
        net->OnTestEnqueue = [this, address](TCommStackPacket* p) {
            if (p->CommandName == "ServerSlaveUpdate" && p->Destination == address && Recording) Sent.insert(p->PacketId);
        };
        net->OnPacketReceived = [this, address](TCommStackPacket* p) {
            if (p->CommandName == "ServerAck" && p->Source == address) Acknowledged.insert(p->XMLText);
            received_(p);
        };
    }
    ~Deliveries()
    {
        net_->OnTestEnqueue = nullptr;
        net_->OnPacketReceived = received_;
    }
    Deliveries(const Deliveries&) = delete;
    Deliveries& operator=(const Deliveries&) = delete;
    std::size_t Missing() const
    {
        std::size_t n = 0;
        for (const std::string& id : Sent) n += Acknowledged.count(id) ? 0 : 1;
        return n;
    }
    bool Recording = false;
    std::set<std::string> Sent;
    std::set<std::string> Acknowledged;

private:
    TNetPort* net_;
    std::function<void(TCommStackPacket*)> received_;
};

TEST(StoppedStation, StoppedSixtySecondsKeepsTheLinksItAndOthersOpenedAndTakesAllThatWasSent)
{
    testsupport::Dialogs().Clear();
    const std::uint16_t port = pronettest::FreePort();
    testsupport::StationProgram program(QCoreApplication::applicationDirPath().toStdString(), "liveness_station");
    ASSERT_TRUE(program.Ready) << "the station program is built beside the tests";

    // This test's stations: T at .1 and U at .3, linked, each polling a slave.
    sim::SimSlave simT;
    sim::SimSlave simU;
    Station t("A0A0", "127.0.0.1", port);
    Station u("C0C0", "127.0.0.3", port);
    ASSERT_TRUE(t.Listen());
    ASSERT_TRUE(u.Listen());

    // The other program's workspace: one slave made under its program ID.
    const std::string otherSlave = pronettest::PrepareOtherProgram(t, program.Path, port);
    ASSERT_FALSE(otherSlave.empty());

    ASSERT_TRUE(pronettest::PolledSlave(t, simT));
    ASSERT_TRUE(pronettest::PolledSlave(u, simU));
    t.ConnectTo(u);
    ASSERT_TRUE(WaitFor([&] { return t.LinkTo(u) && u.LinkTo(t); }, 30s));

    QProcess station;
    ASSERT_TRUE(program.Start(station, "127.0.0.2"));
    ASSERT_TRUE(WaitFor([&] { return testsupport::AcceptsConnections("127.0.0.2", port); }, 30s))
        << station.readAllStandardError().toStdString();

    // T opens a link to the program; the program learns U from T's server
    // list and opens a link to U itself. Both mirror the program's slave.
    t.ConnectTo(std::string("127.0.0.2"));
    ASSERT_TRUE(WaitFor([&] { return t.Window(otherSlave) && u.Window(otherSlave); }, 30s))
        << ::testing::PrintToString(u.LogLines());
    TNetPortConnection* opened = t.Net()->FindConnection("127.0.0.2");
    TNetPortConnection* accepted = u.Net()->FindConnection("127.0.0.2");
    ASSERT_TRUE(opened && accepted);
    ASSERT_EQ(opened->ConnectionType, 2);
    ASSERT_EQ(accepted->ConnectionType, 1);
    const std::uint64_t openedSerial = opened->Serial;
    const std::uint64_t acceptedSerial = accepted->Serial;
    TMDIChild* mirrorT = t.Window(otherSlave);
    TMDIChild* mirrorU = u.Window(otherSlave);
    Deliveries toProgramFromT(t.Net(), "127.0.0.2");
    Deliveries toProgramFromU(u.Net(), "127.0.0.2");
    testsupport::ProcessEventsFor(2s);

    // The program stops for 60 s; T and U go on polling and sending it their updates.
    toProgramFromT.Recording = toProgramFromU.Recording = true;
    ASSERT_EQ(::kill(static_cast<pid_t>(station.processId()), SIGSTOP), 0);
    // It stays stopped until each has sent it more than 20 updates, however
    // slowly this machine polls.
    testsupport::ProcessEventsFor(60s);
    EXPECT_TRUE(WaitFor([&] { return toProgramFromT.Sent.size() > 20u && toProgramFromU.Sent.size() > 20u; }, 120s))
        << toProgramFromT.Sent.size() << " from T, " << toProgramFromU.Sent.size() << " from U";
    toProgramFromT.Recording = toProgramFromU.Recording = false;
    ASSERT_EQ(::kill(static_cast<pid_t>(station.processId()), SIGCONT), 0);

    // It goes on: every update sent meanwhile is acknowledged, on the same links.
    EXPECT_TRUE(WaitFor([&] { return toProgramFromT.Missing() == 0 && toProgramFromU.Missing() == 0; }, 30s))
        << toProgramFromT.Missing() << " of " << toProgramFromT.Sent.size() << " from T, " << toProgramFromU.Missing()
        << " of " << toProgramFromU.Sent.size() << " from U not acknowledged";
    opened = t.Net()->FindConnection("127.0.0.2");
    accepted = u.Net()->FindConnection("127.0.0.2");
    ASSERT_TRUE(opened && accepted);
    EXPECT_EQ(opened->Serial, openedSerial);
    EXPECT_EQ(accepted->Serial, acceptedSerial);
    EXPECT_EQ(t.Window(otherSlave), mirrorT);
    EXPECT_EQ(u.Window(otherSlave), mirrorU);
    EXPECT_FALSE(LogHas(t, "lost"));
    EXPECT_FALSE(LogHas(u, "lost"));
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());

    station.terminate();
    EXPECT_TRUE(station.waitForFinished(5000));
}

}  // namespace
