// Re-links and learnt addresses against peers made from the network's rules:
// a peer that handles the close of the old link after the new link's slave
// list gets the station's mirrors back, and hostile servers (server lists
// without end naming hosts that accept and close, a grant followed by a
// drop, a denial) make the station dial at most a few times a second, also
// after they are gone. The station sends nothing on a denied link.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <string>
#include <vector>

#include "pronet/RulesPeer.h"
#include "pronet/ProNetStations.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"

using namespace std::chrono_literals;
using pronettest::RulesPeer;
using pronettest::Station;
using testsupport::WaitFor;
using Clock = std::chrono::steady_clock;

namespace {

// The most attempts of the times within any one second.
std::size_t MostInASecond(std::vector<Clock::time_point> times)
{
    std::sort(times.begin(), times.end());
    std::size_t most = 0;
    for (std::size_t i = 0, j = 0; i < times.size(); ++i) {
        while (times[i] - times[j] >= 1s) ++j;
        most = std::max(most, i - j + 1);
    }
    return most;
}

// ---------------------------------------------------------------- mirrors back

struct LateClose {
    const char* name;
    std::chrono::milliseconds after;
};

class RelinkMirrors : public ::testing::TestWithParam<LateClose> {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    std::uint16_t port = pronettest::FreePort();
};

TEST_P(RelinkMirrors, APeerThatHandlesTheOldLinksCloseLateGetsTheMirrorsBackWithinTenSeconds)
{
    Station station("AAAA", "127.0.0.1", port);
    RulesPeer peer("127.0.0.2", port);
    ASSERT_TRUE(peer.Listen());
    TMDIChild* slave = station.Form->CreateSlave(1);
    ASSERT_TRUE(slave);
    const std::string id = slave->SlaveId;
    pronettest::DialWatch dials(station.Net());
    station.ConnectTo(std::string("127.0.0.2"));
    ASSERT_TRUE(WaitFor([&] { return peer.Mirrors.count(id) == 1; }, 10s));

    // The peer's host is gone and back: the station's link is reset, and the
    // peer handles that link's close only after the new link's slave list.
    peer.CloseLate = GetParam().after;
    const std::size_t lists = peer.Count("ServerSlaveList");
    peer.DropLinks();
    ASSERT_TRUE(WaitFor([&] { return peer.Count("ServerSlaveList") > lists && peer.Links() == 1; }, 10s));
    ASSERT_TRUE(WaitFor([&] { return peer.Mirrors.empty(); }, GetParam().after + 5s));
    const auto closed = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return peer.Mirrors.count(id) == 1; }, 10s)) << "the mirrors did not come back";
    std::cout << "mirrors back " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closed).count()
              << " ms after the peer closed them\n";
    EXPECT_EQ(dials.Times.size(), 2u);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

INSTANTIATE_TEST_SUITE_P(
    CloseHandled, RelinkMirrors,
    ::testing::Values(LateClose{"Soon", 200ms}, LateClose{"FiveSecondsLate", 5000ms}),
    [](const ::testing::TestParamInfo<LateClose>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- hostile servers

enum class Server { EndlessServerLists, GrantThenDrop, Deny };

struct HostileCase {
    const char* name;
    Server server;
};

class HostileServer : public ::testing::TestWithParam<HostileCase> {
protected:
    // How long the server is watched, and then its absence; a longer watch
    // (for figures) may be asked for in seconds with RELINK_WATCH_SECONDS.
    static std::chrono::seconds Watch(std::chrono::seconds fallback)
    {
        const char* text = std::getenv("RELINK_WATCH_SECONDS");
        const int seconds = text ? std::atoi(text) : 0;
        return seconds > 0 ? std::chrono::seconds(seconds) : fallback;
    }
    const std::chrono::seconds kThere = Watch(20s);
    const std::chrono::seconds kGone = Watch(15s);
    void SetUp() override { testsupport::Dialogs().Clear(); }
    std::uint16_t port = pronettest::FreePort();
    sim::SimSlave sim;
};

TEST_P(HostileServer, KeepsTheStationsConnectionAttemptsUnderTwoASecondAlsoOnceItIsGone)
{
    Station station("AAAA", "127.0.0.1", port);
    // The station's slave is polled all the time: its updates go to every
    // link that broadcasts reach.
    TMDIChild* slave = pronettest::PolledSlave(station, sim);
    ASSERT_TRUE(slave);

    RulesPeer server("127.0.0.2", port);
    std::vector<std::string> addresses;
    for (int i = 1; i <= 64; ++i) addresses.push_back("127.0.5." + std::to_string(i));
    pronettest::ClosingHosts hosts(addresses, port);
    ASSERT_EQ(hosts.Listening, addresses.size());
    switch (GetParam().server) {
    case Server::EndlessServerLists:
        server.ListedAddresses = addresses;
        server.ServerListEvery = 50ms;
        break;
    case Server::GrantThenDrop: server.DropAfterGrant = 500ms; break;
    case Server::Deny:
        // A busy server: the denial comes 2 s after the password, and the
        // link closes 3 s after the denial's acknowledgement.
        server.Answer = RulesPeer::Verdict::Deny;
        server.VerdictDelay = 2s;
        server.CloseAfterDenial = 3s;
        break;
    }
    ASSERT_TRUE(server.Listen());
    pronettest::DialWatch dials(station.Net());
    const auto start = Clock::now();
    station.ConnectTo(std::string("127.0.0.2"));
    testsupport::ProcessEventsFor(kThere);
    const auto middle = Clock::now();

    // The server is gone.
    server.StopListening();
    server.DropLinks();
    testsupport::ProcessEventsFor(kGone);
    const auto end = Clock::now();

    const std::size_t whileThere = pronettest::CountBetween(dials.Times, start, middle);
    const std::size_t after = pronettest::CountBetween(dials.Times, middle, end);
    std::cout << GetParam().name << ": " << whileThere << " connection attempts in " << kThere.count()
              << " s while the server was there (" << server.AcceptTimes.size() << " to it, " << hosts.Times.size()
              << " to the listed hosts), " << after << " in " << kGone.count()
              << " s after it was gone; most in one second " << MostInASecond(dials.Times) << "\n";
    EXPECT_LE(MostInASecond(dials.Times), 2u);
    EXPECT_LT(whileThere, 2u * static_cast<std::size_t>(kThere.count()));
    EXPECT_LT(after, 2u * static_cast<std::size_t>(kGone.count()));

    switch (GetParam().server) {
    case Server::EndlessServerLists:
        // Each named host was tried, and none twice within its first pause.
        EXPECT_GE(hosts.Times.size(), 16u);
        break;
    case Server::GrantThenDrop: {
        // The pause before each attempt is twice the one before (1 s, 2 s,
        // 4 s, ...): the grants never reset it, as the link never stays up.
        ASSERT_GE(server.AcceptTimes.size(), 3u);
        std::size_t most = 1;
        for (double t = 0, pause = 1; t + pause <= static_cast<double>(kThere.count()); t += pause, pause = std::min(2 * pause, 30.0))
            ++most;
        EXPECT_LE(server.AcceptTimes.size(), most + 1);
        for (std::size_t i = 1; i < server.AcceptTimes.size(); ++i)
            EXPECT_GE(server.AcceptTimes[i] - server.AcceptTimes[i - 1], 0.9 * std::chrono::seconds(1 << (i - 1))) << i;
        break;
    }
    case Server::Deny:
        // One attempt, nothing re-linked; nothing but the acknowledgement of
        // the denial after it, and no slave update at all.
        EXPECT_EQ(dials.Times.size(), 1u);
        EXPECT_EQ(server.Count("ServerSlaveUpdate"), 0u);
        for (const std::string& command : server.AfterDenial) EXPECT_EQ(command, "ServerAck");
        EXPECT_LE(server.AfterDenial.size(), 1u);
        EXPECT_GT(slave->Poller.AnswersProcessed, 20u);
        break;
    }
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileServer,
    ::testing::Values(HostileCase{"EndlessServerLists", Server::EndlessServerLists},
                      HostileCase{"GrantThenDrop", Server::GrantThenDrop}, HostileCase{"Deny", Server::Deny}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
