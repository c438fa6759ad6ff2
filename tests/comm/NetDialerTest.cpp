// The dialer on the driven clock, against a model of the network between
// stations: hosts that drop every packet (a connect gets no answer and waits
// for its time-out), hosts that refuse, links whose host went away and that
// are found dead only a while later, peers that deny a password. Outages of
// any length take milliseconds to run, and a seeded explorer mixes them.
#include <gtest/gtest.h>

#include <QObject>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comm/NetDialer.h"
#include "platform/Clock.h"

using namespace std::chrono_literals;
using platform::Clock;
using platform::DrivenClock;
using State = TNetDialer::State;

namespace {

// Stations and hosts by address, and the links between them. A station
// dials through its dialer; the model answers as the network would.
class Network {
public:
    explicit Network(DrivenClock& clock) : clock_(clock) {}

    // How a host that is not there behaves.
    enum class Gone { Drops, Refuses };
    struct Host {
        bool up = true;
        Gone gone = Gone::Drops;
        bool stopped = false;  // the station's process is stopped: its system still answers
        std::string password = "secret";
        Clock::TimePoint upSince{};
    };
    struct Link {
        std::string from, to;
        bool connected = false;
        bool granted = false;
        bool awaitingVerdict = false;
    };
    struct Station {
        std::unique_ptr<TNetDialer> dialer;
        std::string password = "secret";  // what it gives when it logs in
        std::vector<Clock::TimePoint> dials;
        // Addresses denied, until the operator acts.
        std::set<std::string> denied;
        std::vector<std::string> faults;
    };

    static constexpr auto kConnectTimeout = 10s;
    static constexpr auto kLatency = 20ms;

    Station& AddStation(const std::string& address)
    {
        hosts_[address].upSince = clock_.Now();
        Station& s = stations_[address];
        s.dialer = MakeDialer(address);
        return s;
    }
    Host& HostOf(const std::string& address) { return hosts_[address]; }
    Station& StationOf(const std::string& address) { return stations_.at(address); }

    // The operator connects from a station.
    void OperatorConnects(const std::string& from, const std::string& to)
    {
        Station& s = stations_.at(from);
        s.denied.erase(to);
        s.dialer->OperatorDialled(to);
        Open(from, to, false);
    }
    void OperatorCloses(const std::string& from, const std::string& to)
    {
        stations_.at(from).dialer->Cancel(to);
        for (auto& [id, link] : links_)
            if (link.from == from && link.to == to) Later(0ms, [this, id = id] { End(id); });
    }

    // The host goes away: links to and from it are found dead after
    // `detect` (keep-alive or unacknowledged data), or at once when it comes
    // back (its fresh system resets them at their next packet).
    void HostGone(const std::string& address, Gone how, Clock::Duration detect)
    {
        Host& h = hosts_[address];
        h.up = false;
        h.gone = how;
        for (auto& [id, link] : links_)
            if (link.from == address || link.to == address) Later(detect, [this, id = id] { End(id); });
    }
    void HostBack(const std::string& address)
    {
        Host& h = hosts_[address];
        if (h.up) return;
        h.up = true;
        h.upSince = clock_.Now();
        for (auto& [id, link] : links_)
            if (link.from == address || link.to == address) Later(kLatency, [this, id = id] { End(id); });
    }
    // A link is reset by the network (a router restarts).
    void Reset(int id) { Later(0ms, [this, id] { End(id); }); }
    // The station's process stops and goes on: its system still accepts,
    // but no verdict comes while it is stopped.
    void Stop(const std::string& address) { hosts_[address].stopped = true; }
    void Resume(const std::string& address)
    {
        hosts_[address].stopped = false;
        for (auto& [id, link] : links_)
            if (link.to == address && link.awaitingVerdict) Later(kLatency, [this, id = id] { Verdict(id); });
    }
    // The station's process restarts: its links reset, its dialer begins
    // empty (links are not restored at a start).
    void Restart(const std::string& address)
    {
        for (auto& [id, link] : links_)
            if (link.from == address || link.to == address) Later(0ms, [this, id = id] { End(id); });
        hosts_[address].stopped = false;
        Station& s = stations_.at(address);
        s.dialer.reset();
        s.denied.clear();
        s.dialer = MakeDialer(address);
    }

    bool HasLink(const std::string& a, const std::string& b) const
    {
        for (const auto& [id, link] : links_) {
            if (link.from == a && link.to == b) return true;  // up or on its way
            if (link.from == b && link.to == a && link.connected) return true;
        }
        return false;
    }
    bool GrantedBetween(const std::string& a, const std::string& b) const
    {
        for (const auto& [id, link] : links_)
            if (link.granted && ((link.from == a && link.to == b) || (link.from == b && link.to == a))) return true;
        return false;
    }
    const std::map<int, Link>& Links() const { return links_; }

private:
    void Later(Clock::Duration delay, std::function<void()> fn) { clock_.SingleShot(delay, &context_, std::move(fn)); }

    std::unique_ptr<TNetDialer> MakeDialer(const std::string& address)
    {
        auto dialer = std::make_unique<TNetDialer>(clock_);
        dialer->HasLiveLink = [this, address](const std::string& to) { return HasLink(address, to); };
        dialer->Dial = [this, address](const std::string& to, const std::string&, bool, bool) { Open(address, to); };
        return dialer;
    }

    void Open(const std::string& from, const std::string& to, bool automatic = true)
    {
        Station& s = stations_.at(from);
        if (automatic) {
            if (!s.dials.empty() && clock_.Now() - s.dials.back() < TNetDialer::kDialSpacing)
                s.faults.push_back(from + " dialled twice within the spacing");
            s.dials.push_back(clock_.Now());
            if (s.denied.count(to)) s.faults.push_back(from + " dialled " + to + " after a denial");
            for (const auto& [id, link] : links_)
                if (link.from == from && link.to == to) s.faults.push_back(from + " opened a second link to " + to);
        }
        const int id = nextId_++;
        links_[id] = Link{from, to};
        const Host& h = hosts_[to];
        if (!stations_.count(to) || !h.up) {
            // Dropped: the connect waits for its time-out; refused: at once.
            Later(h.up || h.gone == Gone::Drops ? Clock::Duration(kConnectTimeout) : Clock::Duration(kLatency),
                  [this, id] { End(id); });
            return;
        }
        Later(kLatency, [this, id] {
            const auto found = links_.find(id);
            if (found == links_.end()) return;
            found->second.connected = true;
            found->second.awaitingVerdict = true;
            if (auto* d = DialerOf(found->second.from)) d->Connected(found->second.to, "3300");
            if (!hosts_[found->second.to].stopped) Later(kLatency, [this, id] { Verdict(id); });
        });
    }

    void Verdict(int id)
    {
        const auto found = links_.find(id);
        if (found == links_.end() || !found->second.awaitingVerdict) return;
        Link& link = found->second;
        link.awaitingVerdict = false;
        Station& s = stations_.at(link.from);
        if (s.password == hosts_[link.to].password) {
            link.granted = true;
            s.dialer->Granted(link.to, "3300");
            return;
        }
        s.denied.insert(link.to);
        s.dialer->Denied(link.to);
        Later(2s, [this, id] { End(id); });
    }

    void End(int id)
    {
        const auto found = links_.find(id);
        if (found == links_.end()) return;
        const Link link = found->second;
        links_.erase(found);
        if (auto* d = DialerOf(link.from)) d->Ended(link.to, link.connected);
    }

    TNetDialer* DialerOf(const std::string& address)
    {
        const auto found = stations_.find(address);
        return found == stations_.end() ? nullptr : found->second.dialer.get();
    }

    DrivenClock& clock_;
    QObject context_;
    std::map<std::string, Host> hosts_;
    std::map<std::string, Station> stations_;
    std::map<int, Link> links_;
    int nextId_ = 1;
};

// The dialer's longest pause between attempts.
constexpr auto kLongestPause = 30s;

const std::string kA = "10.0.0.1";
const std::string kB = "10.0.0.2";
const std::string kC = "10.0.0.3";

// ---------------------------------------------------------------- outages

struct Outage {
    const char* name;
    Clock::Duration length;
    Network::Gone how;
    // How long the station takes to find the old link dead.
    Clock::Duration detect;
};

// Station A, whose operator linked it to station B, on the driven clock.
struct LinkedPair {
    LinkedPair()
    {
        net.AddStation(kB);
        net.OperatorConnects(kA, kB);
        clock.Advance(1s);
    }
    DrivenClock clock;
    platform::ScopedClock scoped{clock};
    Network net{clock};
    Network::Station& a = net.AddStation(kA);
};

class DialerOutage : public ::testing::TestWithParam<Outage> {};

TEST_P(DialerOutage, EndsLinkedAgainWithinThePauseAfterTheHostIsBack)
{
    LinkedPair pair;
    auto& [clock, scoped, net, a] = pair;
    ASSERT_EQ(a.dialer->StateOf(kB), State::Linked);

    net.HostGone(kB, GetParam().how, GetParam().detect);
    clock.Advance(GetParam().length);
    EXPECT_NE(a.dialer->StateOf(kB), State::Linked);
    const std::size_t during = a.dials.size();
    net.HostBack(kB);
    const auto back = clock.Now();
    // Linked again within the longest pause (and the time a connect takes).
    while (a.dialer->StateOf(kB) != State::Linked && clock.Now() - back < 2min) clock.Advance(100ms);
    const auto took = clock.Now() - back;
    EXPECT_EQ(a.dialer->StateOf(kB), State::Linked);
    EXPECT_LE(took, a.dialer->MaxPause + 1s) << "back after " << std::chrono::duration<double>(took).count() << " s";
    EXPECT_TRUE(net.GrantedBetween(kA, kB));
    EXPECT_TRUE(a.faults.empty()) << a.faults.front();
    // Under two attempts a second all along, and the pause capped the
    // attempts of a long outage at about two a minute.
    const auto outageSeconds = std::chrono::duration<double>(GetParam().length + GetParam().detect).count();
    EXPECT_LE(static_cast<double>(during), 8 + outageSeconds / 30.0 * 1.1);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, DialerOutage,
    ::testing::Values(Outage{"FiveSecondsFoundAtOnce", 5s, Network::Gone::Drops, 0s},
                      Outage{"ThirtySecondsDropped", 30s, Network::Gone::Drops, 20s},
                      Outage{"NinetySecondsDroppedFoundAfterSixtyFive", 90s, Network::Gone::Drops, 65s},
                      Outage{"NinetySecondsRefused", 90s, Network::Gone::Refuses, 1s},
                      Outage{"TenMinutesDropped", 10min, Network::Gone::Drops, 65s},
                      Outage{"TenMinutesRefused", 10min, Network::Gone::Refuses, 65s}),
    [](const ::testing::TestParamInfo<Outage>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- chain ends

TEST(Dialer, OnlyADenialOrTheOperatorEndsTheChain)
{
    DrivenClock clock;
    platform::ScopedClock scoped(clock);
    Network net(clock);
    Network::Station& a = net.AddStation(kA);
    net.AddStation(kB);
    net.AddStation(kC);

    // The operator's first connect that gets no answer is not a kept address.
    net.HostGone(kC, Network::Gone::Drops, 0s);
    net.OperatorConnects(kA, kC);
    clock.Advance(5min);
    EXPECT_EQ(a.dialer->StateOf(kC), State::Idle);
    EXPECT_TRUE(a.dials.empty());

    // B's password changes while its host is gone: the next login is denied
    // and nothing is dialled after it, also long after.
    net.OperatorConnects(kA, kB);
    clock.Advance(1s);
    ASSERT_EQ(a.dialer->StateOf(kB), State::Linked);
    net.HostGone(kB, Network::Gone::Refuses, 3s);
    net.HostOf(kB).password = "changed";
    clock.Advance(10s);
    net.HostBack(kB);
    clock.Advance(1min);
    EXPECT_EQ(a.dialer->StateOf(kB), State::Denied);
    EXPECT_EQ(a.dialer->Describe(kB), "Authentication denied by " + kB + "!");
    const std::size_t afterDenial = a.dials.size();
    clock.Advance(1h);
    EXPECT_EQ(a.dials.size(), afterDenial);
    EXPECT_EQ(a.dialer->StateOf(kB), State::Denied) << "the denial stays until the operator acts";

    // The operator connects again with the right password: linked, and kept.
    a.password = "changed";
    net.OperatorConnects(kA, kB);
    clock.Advance(1s);
    EXPECT_EQ(a.dialer->StateOf(kB), State::Linked);
    EXPECT_EQ(a.dialer->Describe(kB), "");

    // The operator closes it: no more attempts.
    net.OperatorCloses(kA, kB);
    clock.Advance(1h);
    EXPECT_EQ(a.dialer->StateOf(kB), State::Idle);
    EXPECT_FALSE(net.HasLink(kA, kB));
    EXPECT_TRUE(a.faults.empty()) << a.faults.front();
}

TEST(Dialer, AStoppedPeerIsWaitedForAndTheTextSaysWhatComesNext)
{
    LinkedPair pair;
    auto& [clock, scoped, net, a] = pair;
    net.HostGone(kB, Network::Gone::Refuses, 0s);
    clock.Advance(100ms);
    ASSERT_EQ(a.dialer->StateOf(kB), State::Waiting);
    EXPECT_EQ(a.dialer->Describe(kB), "Linking again to " + kB + " in 1 s");
    EXPECT_EQ(a.dialer->ShownAddresses(), std::vector<std::string>{kB});
    // Its process stops as it comes back: the connect completes, the verdict
    // waits for it, and no second link is opened meanwhile.
    net.Stop(kB);
    net.HostBack(kB);
    clock.Advance(5min);
    EXPECT_EQ(a.dialer->StateOf(kB), State::Dialling);
    EXPECT_EQ(a.dialer->Describe(kB), "Linking again to " + kB + "...");
    net.Resume(kB);
    clock.Advance(1s);
    EXPECT_EQ(a.dialer->StateOf(kB), State::Linked);
    EXPECT_TRUE(a.dialer->ShownAddresses().empty());
    EXPECT_TRUE(a.faults.empty()) << a.faults.front();
}

TEST(Dialer, LearntAddressesAreTriedOnceEachSpacedAndBounded)
{
    DrivenClock clock;
    platform::ScopedClock scoped(clock);
    Network net(clock);
    Network::Station& a = net.AddStation(kA);
    std::vector<std::string> listed;
    for (int i = 1; i <= 100; ++i) listed.push_back("10.0.9." + std::to_string(i));
    const auto noLink = [](const std::string&) { return false; };
    EXPECT_EQ(a.dialer->QueueLearnt(listed, noLink), TNetDialer::kMaxLearntAddresses);
    EXPECT_EQ(a.dialer->QueueLearnt(listed, noLink), 0u) << "waiting ones keep their place";
    clock.Advance(10min);
    EXPECT_EQ(a.dials.size(), TNetDialer::kMaxLearntAddresses);
    EXPECT_EQ(a.dialer->LearntWaiting(), 0u);
    EXPECT_TRUE(a.faults.empty()) << a.faults.front();
    // Hosts that were not there leave nothing to show.
    EXPECT_TRUE(a.dialer->ShownAddresses().empty());
}

// ---------------------------------------------------------------- explorer

// Random outages, resets, stops, restarts, password changes and server lists
// between three stations that the operators linked to each other. Checked
// all along: under two attempts a second per station, never a second link
// of a station to one address, nothing dialled after a denial; and at the
// end of every step, each link the operator made is granted again within
// the longest pause after its host is back. DIALER_SEED replays a seed,
// DIALER_SEEDS sets how many are run.
void Explore(std::uint32_t seed)
{
    SCOPED_TRACE("DIALER_SEED=" + std::to_string(seed));
    DrivenClock clock;
    platform::ScopedClock scoped(clock);
    Network net(clock);
    std::mt19937 random(seed);
    const std::vector<std::string> all{kA, kB, kC};
    for (const std::string& s : all) net.AddStation(s);
    // The links each operator made and wants: (from, to).
    std::set<std::pair<std::string, std::string>> made;
    for (const auto& [from, to] : {std::pair{kA, kB}, std::pair{kB, kC}, std::pair{kA, kC}}) {
        net.OperatorConnects(from, to);
        made.insert({from, to});
    }
    clock.Advance(1s);
    const auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // When each (from, to) should be granted by; none while a host is out
    // or a password differs.
    const auto expectLinked = [&](const std::string& from, const std::string& to) {
        const auto& ha = net.HostOf(from);
        const auto& hb = net.HostOf(to);
        if (!ha.up || !hb.up || ha.stopped || hb.stopped) return false;
        if (net.StationOf(from).password != hb.password || net.StationOf(to).password != ha.password) return false;
        const auto since = std::max(ha.upSince, hb.upSince);
        return clock.Now() - since > kLongestPause + 2s;
    };
    std::vector<std::string> faults;
    for (int step = 0; step < 300 && faults.empty(); ++step) {
        const int op = static_cast<int>(random() % 10);
        const std::string x = pick(all);
        std::string y = pick(all);
        while (y == x) y = pick(all);
        std::ostringstream what;
        switch (op) {
        case 0:
        case 1: {
            const auto how = random() % 2 ? Network::Gone::Drops : Network::Gone::Refuses;
            const auto detect = std::chrono::seconds(random() % 70);
            net.HostGone(x, how, detect);
            clock.Advance(std::chrono::seconds(1 + random() % 600));
            net.HostBack(x);
            what << "outage of " << x;
            break;
        }
        case 2:
            if (!net.Links().empty()) {
                auto it = net.Links().begin();
                std::advance(it, random() % net.Links().size());
                net.Reset(it->first);
            }
            what << "reset";
            break;
        case 3:
            net.Stop(x);
            clock.Advance(std::chrono::seconds(random() % 120));
            net.Resume(x);
            what << "stop of " << x;
            break;
        case 4:
            net.Restart(x);
            // Its operator's links are not restored: they link again by hand.
            for (auto it = made.begin(); it != made.end();) it = it->first == x ? made.erase(it) : std::next(it);
            what << "restart of " << x;
            break;
        case 5: {
            // A password changes everywhere it is given, one station after
            // the other; denied links are made again by their operators.
            const std::string password = "p" + std::to_string(random() % 3);
            for (const std::string& s : all) {
                net.HostOf(s).password = password;
                clock.Advance(std::chrono::seconds(random() % 5));
                net.StationOf(s).password = password;
            }
            clock.Advance(5s);
            what << "password change";
            break;
        }
        case 6: {
            // A server list names the others and a host that is not there.
            std::vector<std::string> listed{pick(all), "10.0.7.7", pick(all)};
            net.StationOf(x).dialer->QueueLearnt(listed, [&](const std::string& a) { return net.HasLink(x, a); });
            what << "server list at " << x;
            break;
        }
        default:
            what << "quiet";
            break;
        }
        // The operators act on what they see: a denied or lost address is
        // connected again by hand, a link not made yet is made.
        for (const std::string& from : all) {
            for (const std::string& to : all) {
                if (from == to) continue;
                auto& s = net.StationOf(from);
                const bool want = made.count({from, to}) > 0;
                const State state = s.dialer->StateOf(to);
                if (state == State::Denied || (!want && random() % 4 == 0 && !net.HasLink(from, to))) {
                    if (!net.HostOf(from).up) continue;
                    net.OperatorConnects(from, to);
                    made.insert({from, to});
                }
            }
        }
        clock.Advance(std::chrono::seconds(random() % 90));
        // A link whose ends were up long enough is back; one made by an
        // operator whose first connect got no answer is not kept, so the
        // operator's set follows what the dialer keeps.
        for (auto it = made.begin(); it != made.end();) {
            auto& s = net.StationOf(it->first);
            if (!s.dialer->IsKept(it->second) && s.dialer->StateOf(it->second) != State::Dialling) {
                it = made.erase(it);
                continue;
            }
            ++it;
        }
        clock.Advance(kLongestPause + 3s);
        for (const auto& [from, to] : made) {
            if (expectLinked(from, to) && !net.GrantedBetween(from, to))
                faults.push_back("step " + std::to_string(step) + " (" + what.str() + "): " + from + " -> " + to +
                                 " not back, state " +
                                 std::to_string(static_cast<int>(net.StationOf(from).dialer->StateOf(to))));
        }
        for (const std::string& s : all)
            for (const std::string& f : net.StationOf(s).faults) faults.push_back("step " + std::to_string(step) + ": " + f);
    }
    EXPECT_TRUE(faults.empty()) << faults.front() << " (" << faults.size() << " faults); replay with DIALER_SEED=" << seed;
}

TEST(DialerExplorer, LinksComeBackAndStayWithinTheirBounds)
{
    if (const char* one = std::getenv("DIALER_SEED")) {
        Explore(static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10)));
        return;
    }
    const char* many = std::getenv("DIALER_SEEDS");
    const int seeds = many ? std::atoi(many) : 20;
    for (int i = 0; i < seeds && !HasFailure(); ++i) Explore(static_cast<std::uint32_t>(1000 + i));
}

}  // namespace
