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

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A parameterised test of two stations on a free port, no box left over.
template <typename Param>
class TwoStations : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    std::uint16_t port = pronettest::FreePort();
};

class RelinkMirrors : public TwoStations<LateClose> {};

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
    ASSERT_TRUE(WaitFor([&] { return peer.Mirrors.count(id) == 1; }, 30s));

    // The peer's host is gone and back: the station's link is reset, and the
    // peer handles that link's close only after the new link's slave list.
    peer.CloseLate = GetParam().after;
    const std::size_t lists = peer.Count("ServerSlaveList");
    peer.DropLinks();
    ASSERT_TRUE(WaitFor([&] { return peer.Count("ServerSlaveList") > lists && peer.Links() == 1; }));
    ASSERT_TRUE(WaitFor([&] { return peer.Mirrors.empty(); }, 5 * GetParam().after + 30s));
    const auto closed = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return peer.Mirrors.count(id) == 1; })) << "the mirrors did not come back";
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
    if (GetParam().server == Server::EndlessServerLists) {
        // Each named host is tried in turn: sixteen of them are waited for
        // (a busy machine may take longer than the watch), and the rate
        // below is counted over the time it took.
        EXPECT_TRUE(WaitFor([&] { return hosts.Times.size() >= 16u; })) << hosts.Times.size();
    }
    const auto middle = Clock::now();
    const auto there = std::chrono::ceil<std::chrono::seconds>(middle - start);

    // The server is gone.
    server.StopListening();
    server.DropLinks();
    testsupport::ProcessEventsFor(kGone);
    const auto end = Clock::now();

    // The rate is read off the times the station's dialer decided on; every
    // link the station opened was one of those attempts.
    const std::size_t whileThere = pronettest::CountBetween(dials.Attempts, start, middle);
    const std::size_t after = pronettest::CountBetween(dials.Attempts, middle, end);
    EXPECT_EQ(dials.Times.size(), dials.Attempts.size()) << "links opened against attempts decided";
    std::cout << GetParam().name << ": " << whileThere << " connection attempts in " << there.count()
              << " s while the server was there (" << server.AcceptTimes.size() << " to it, " << hosts.Times.size()
              << " to the listed hosts), " << after << " in " << kGone.count()
              << " s after it was gone; most in one second " << MostInASecond(dials.Attempts) << "\n";
    EXPECT_LE(MostInASecond(dials.Attempts), 2u);
    EXPECT_LT(whileThere, 2u * static_cast<std::size_t>(there.count()));
    EXPECT_LT(after, 2u * static_cast<std::size_t>(kGone.count()));

    switch (GetParam().server) {
    case Server::EndlessServerLists:
        break;
    case Server::GrantThenDrop: {
        // The pause before each attempt is twice the one before (1 s, 2 s,
        // 4 s, ...): the grants never reset it, as the link never stays up.
        ASSERT_GE(server.AcceptTimes.size(), 3u);
        std::size_t most = 1;
        for (double t = 0, pause = 1; t + pause <= static_cast<double>(kThere.count()); t += pause, pause = std::min(2 * pause, 30.0))
            ++most;
        EXPECT_LE(server.AcceptTimes.size(), most + 1);
        // The pauses are read off the station's own attempts: the server
        // takes a connection, and the station's list shows the link, when
        // their turn of the event loop comes, which a busy machine delays by
        // any amount, so the times between those may be shorter.
        ASSERT_GE(dials.Attempts.size(), server.AcceptTimes.size());
        for (std::size_t i = 1; i < dials.Attempts.size(); ++i)
            EXPECT_GE(dials.Attempts[i] - dials.Attempts[i - 1], std::chrono::seconds(std::min(1 << (i - 1), 30))) << i;
        break;
    }
    case Server::Deny:
        // One attempt, nothing re-linked; nothing but the acknowledgement of
        // the denial after it, and no slave update at all, while the slave
        // was polled many times (waited for: a busy machine polls less often).
        EXPECT_TRUE(WaitFor([&] { return slave->Poller.AnswersProcessed > 20u; })) << slave->Poller.AnswersProcessed;
        EXPECT_EQ(dials.Times.size(), 1u);
        EXPECT_EQ(server.Count("ServerSlaveUpdate"), 0u);
        for (const std::string& command : server.AfterDenial) EXPECT_EQ(command, "ServerAck");
        EXPECT_LE(server.AfterDenial.size(), 1u);
        break;
    }
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, HostileServer,
    ::testing::Values(HostileCase{"EndlessServerLists", Server::EndlessServerLists},
                      HostileCase{"GrantThenDrop", Server::GrantThenDrop}, HostileCase{"Deny", Server::Deny}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- host gone

// A host that answers nothing: a listener whose accept queue is full drops
// every further connect request, so a connect gets no answer at all, as
// when the host is gone (no refusal comes back).
class BlackHole {
public:
    BlackHole(const std::string& address, std::uint16_t port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        Ok = ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(listener_, 0) == 0;
        // Fill the queue; it is never accepted from.
        for (int i = 0; Ok && i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
            fillers_.push_back(fd);
        }
    }
    ~BlackHole()
    {
        for (const int fd : fillers_) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
    }
    bool Ok = false;

private:
    int listener_ = -1;
    std::vector<int> fillers_;
};

struct HostOutage {
    const char* name;
    std::chrono::seconds length;
};

class HostGone : public TwoStations<HostOutage> {};

// The peer's host is gone for a while (its links reset, its connects
// unanswered), then back: the link comes back by itself, with the peer's
// mirror of the station's slave. HOST_GONE_SECONDS sets another length.
TEST_P(HostGone, TheLinkComesBackByItselfAfterTheHostIsBack)
{
    const char* text = std::getenv("HOST_GONE_SECONDS");
    const auto length = text && std::atoi(text) > 0 ? std::chrono::seconds(std::atoi(text)) : GetParam().length;
    Station station("AAAA", "127.0.0.1", port);
    TMDIChild* slave = station.Form->CreateSlave(1);
    ASSERT_TRUE(slave);
    RulesPeer peer("127.0.0.2", port);
    ASSERT_TRUE(peer.Listen());
    station.ConnectTo(std::string("127.0.0.2"));
    ASSERT_TRUE(WaitFor([&] { return peer.Mirrors.count(slave->SlaveId) == 1; }, 30s));

    std::size_t unanswered = 0;
    station.Net()->OnLog = [&unanswered, log = station.Net()->OnLog](const std::string& line) {
        if (line.find("127.0.0.2 failed: no answer") != std::string::npos) ++unanswered;
        if (log) log(line);
    };
    peer.StopListening();
    peer.DropLinks();
    {
        BlackHole hole("127.0.0.2", port);
        ASSERT_TRUE(hole.Ok);
        const auto gone = Clock::now();
        while (Clock::now() - gone < length) {
            testsupport::ProcessEventsFor(1s);
            ASSERT_TRUE(station.Net()->IsRelinking("127.0.0.2")) << "the station gave the address up";
        }
    }
    ASSERT_TRUE(peer.Listen());
    const auto back = Clock::now();
    ASSERT_TRUE(WaitFor([&] { return peer.Mirrors.count(slave->SlaveId) == 1; }, 150s))
        << "not linked again after a host gone for " << length.count() << " s";
    std::cout << "host gone " << length.count() << " s: linked again "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - back).count()
              << " ms after it was back; " << unanswered << " attempts got no answer\n";
    EXPECT_EQ(station.Net()->Dialer().StateOf("127.0.0.2"), TNetDialer::State::Linked);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    // The attempts while the host was gone got no answer at all.
    if (length >= 30s) {
        EXPECT_GE(unanswered, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, HostGone,
    ::testing::Values(HostOutage{"FiveSeconds", 5s}, HostOutage{"NinetySeconds", 90s}),
    [](const ::testing::TestParamInfo<HostOutage>& info) { return std::string(info.param.name); });

}  // namespace
