// The login gate on the driven clock, against a model of the station's table
// of accepted links (as the port manager keeps it): guessers from many
// addresses, crowds of connections that never answer, and real peers among
// them. An hour of attack takes a fraction of a second.
#include <gtest/gtest.h>

#include <QObject>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comm/LoginGate.h"
#include "platform/Clock.h"

using namespace std::chrono_literals;
using platform::Clock;
using platform::DrivenClock;

namespace {

// The accepted links waiting for their login, and what became of each login.
class Station {
public:
    explicit Station(DrivenClock& clock) : clock_(clock), gate_(clock)
    {
        gate_.StillWaiting = [this](std::uint64_t serial) { return Find(serial) != nullptr; };
    }

    struct Login {
        std::string address;
        bool right = false;  // gives the right password
        Clock::TimePoint arrived{};
        std::optional<Clock::TimePoint> granted;
        bool denied = false;
        bool refused = false;  // not admitted
        bool lostAnswered = false;  // closed after its answer, before a verdict
        bool ended = false;  // its link closed
    };

    static constexpr auto kLoginTimeout = 10s;
    static constexpr auto kDeniedClose = 2s;

    // A connection from the address; it answers after `answerAfter` (none:
    // it never answers and closes itself after `closeAfter`).
    std::size_t Connect(const std::string& address, bool right, std::optional<Clock::Duration> answerAfter,
                        Clock::Duration closeAfter = 1h)
    {
        const std::size_t id = logins_.size();
        logins_.push_back({address, right, clock_.Now()});
        const TLoginGate::Admission admission = gate_.Admit(address, Snapshot());
        if (admission.PushOut != 0) {
            Link* victim = Find(admission.PushOut);
            if (victim) {
                const bool answered = victim->answered;
                if (answered && !victim->verdict) logins_[victim->login].lostAnswered = true;
                const std::string from = victim->address;
                logins_[victim->login].lostAnswered = answered && !victim->verdict;
                Remove(admission.PushOut);
                gate_.PushedOut(from, address, answered);
            }
        }
        if (!admission.Admit) {
            logins_[id].refused = true;
            return id;
        }
        const std::uint64_t serial = nextSerial_++;
        table_.push_back({serial, address, id});
        Later(kLoginTimeout, [this, serial] { TimeUp(serial); });
        if (answerAfter) Later(*answerAfter, [this, serial] { Answer(serial); });
        else Later(closeAfter, [this, serial] { Remove(serial); });
        return id;
    }

    const Login& LoginOf(std::size_t id) const { return logins_[id]; }
    const std::vector<Login>& Logins() const { return logins_; }
    TLoginGate& Gate() { return gate_; }
    std::size_t Waiting() const { return table_.size(); }

private:
    struct Link {
        std::uint64_t serial;
        std::string address;
        std::size_t login;
        bool answered = false;
        bool verdict = false;
        bool denied = false;
    };
    Link* Find(std::uint64_t serial)
    {
        for (Link& l : table_)
            if (l.serial == serial) return &l;
        return nullptr;
    }
    void Remove(std::uint64_t serial)
    {
        for (auto it = table_.begin(); it != table_.end(); ++it)
            if (it->serial == serial) {
                if (it->answered && !it->verdict) logins_[it->login].lostAnswered = true;
                logins_[it->login].ended = true;
                table_.erase(it);
                return;
            }
    }
    std::vector<TLoginGate::Waiting> Snapshot() const
    {
        std::vector<TLoginGate::Waiting> waiting;
        for (const Link& l : table_) waiting.push_back({l.serial, l.address, l.answered, l.denied});
        return waiting;
    }
    void Later(Clock::Duration d, std::function<void()> fn) { clock_.SingleShot(d, &context_, std::move(fn)); }

    void Answer(std::uint64_t serial)
    {
        Link* link = Find(serial);
        if (!link) return;
        link->answered = true;
        gate_.PasswordAnswer(serial, link->address, [this, serial](bool check) {
            Link* l = Find(serial);
            if (!l) return;
            l->verdict = true;
            Login& login = logins_[l->login];
            if (check && login.right) {
                login.granted = clock_.Now();
                gate_.Granted(l->address);
                table_.erase(table_.begin() + (l - table_.data()));  // logged in: out of the table
                return;
            }
            login.denied = true;
            l->denied = true;
            gate_.Denied(l->address);
            Later(kDeniedClose, [this, serial] { Remove(serial); });
        });
    }
    void TimeUp(std::uint64_t serial)
    {
        Link* link = Find(serial);
        if (!link) return;
        if (gate_.AnswerWaiting(serial)) {
            Later(TLoginGate::kMaxAnswerWait, [this, serial] { TimeUp(serial); });
            return;
        }
        const bool answered = link->answered;
        const std::string address = link->address;
        Remove(serial);
        if (!answered) gate_.LoginFailed(address);
    }

    DrivenClock& clock_;
    QObject context_;
    TLoginGate gate_;
    std::vector<Link> table_;
    std::vector<Login> logins_;
    std::uint64_t nextSerial_ = 1;
};

// A peer that dials like a station: again after 1, 2, 4 ... up to 30 s
// while it is refused, until it is granted.
struct Peer {
    std::string address;
    std::optional<Clock::TimePoint> granted;
    std::chrono::seconds pause{1};
    int tries = 0;
};

void Dial(DrivenClock& clock, QObject& context, Station& station, Peer& peer);

// Looks at the peer's login until it is granted, or refused or ended (the
// peer sees its link close): then it dials again after its pause.
void Watch(DrivenClock& clock, QObject& context, Station& station, Peer& peer, std::size_t id)
{
    const auto& login = station.LoginOf(id);
    if (login.granted) {
        peer.granted = login.granted;
        return;
    }
    if (login.refused || login.ended) {
        clock.SingleShot(peer.pause, &context, [&clock, &context, &station, &peer] { Dial(clock, context, station, peer); });
        peer.pause = std::min<std::chrono::seconds>(peer.pause * 2, 30s);
        return;
    }
    clock.SingleShot(10ms, &context, [&clock, &context, &station, &peer, id] { Watch(clock, context, station, peer, id); });
}

void Dial(DrivenClock& clock, QObject& context, Station& station, Peer& peer)
{
    ++peer.tries;
    const std::size_t id = station.Connect(peer.address, true, 5ms);
    Watch(clock, context, station, peer, id);
}

// Two hundred addresses each guess once every 16 s for an hour; real peers
// come in the attack's first second and later.
TEST(LoginGate, AnHourOfGuessingChecksAtMost3600AndRealPeersGetInWithin30s)
{
    DrivenClock clock;
    platform::ScopedClock scoped(clock);
    QObject context;
    Station station(clock);
    // A peer granted before the attack.
    station.Connect("10.1.0.1", true, 5ms);
    clock.Advance(1s);
    station.Gate().Granted("10.1.0.1");
    const auto start = clock.Now();
    const std::uint64_t checksBefore = station.Gate().Checks();

    // Each guesser schedules itself again; the functions live for the whole
    // test (a function holding itself would never be freed).
    std::vector<std::unique_ptr<std::function<void()>>> guessers;
    for (int i = 0; i < 200; ++i) {
        const std::string address = "10.2." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
        // Staggered over the first second, then every 16 s.
        auto* guess = guessers.emplace_back(std::make_unique<std::function<void()>>()).get();
        *guess = [&, address, guess] {
            station.Connect(address, false, 5ms);
            if (clock.Now() - start < 1h) clock.SingleShot(16s, &context, *guess);
        };
        clock.SingleShot(std::chrono::milliseconds(i * 5), &context, *guess);
    }
    Peer known{"10.1.0.1"};
    Peer fresh{"10.3.0.1"};
    Peer later{"10.3.0.2"};
    clock.SingleShot(500ms, &context, [&] { Dial(clock, context, station, known); });
    clock.SingleShot(900ms, &context, [&] { Dial(clock, context, station, fresh); });
    clock.SingleShot(20min, &context, [&] { Dial(clock, context, station, later); });
    clock.Advance(1h);
    const std::uint64_t checks = station.Gate().Checks() - checksBefore;

    ASSERT_TRUE(known.granted && fresh.granted && later.granted);
    const auto ms = [](Clock::Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    std::cout << checks << " checks in the hour; granted after " << ms(*known.granted - (start + 500ms)) << " ms ("
              << known.tries << " tries), " << ms(*fresh.granted - (start + 900ms)) << " ms (" << fresh.tries << "), "
              << ms(*later.granted - (start + 20min)) << " ms (" << later.tries << ")\n";
    EXPECT_LE(*known.granted - (start + 500ms), 30s);
    EXPECT_LE(*fresh.granted - (start + 900ms), 30s);
    EXPECT_LE(*later.granted - (start + 20min), 30s);
    EXPECT_LE(checks, TLoginGate::kChecksPerHour);
    EXPECT_GT(checks, 3000u) << "the gate checks what it may";
    EXPECT_TRUE(station.Gate().ChecksLimited());
    std::size_t answered = 0, lost = 0;
    for (const auto& login : station.Logins()) {
        if (login.refused) continue;
        ++answered;
        if (login.lostAnswered) ++lost;
    }
    EXPECT_EQ(lost, 0u) << "of " << answered << " admitted logins";
}

// Any hour, also one that starts with a full bucket, holds at most
// kChecksPerHour checks; and after a quiet spell the bucket refills.
TEST(LoginGate, ChecksStayWithinTheHourlyBoundAndRefillWhenQuiet)
{
    DrivenClock clock;
    platform::ScopedClock scoped(clock);
    TLoginGate gate(clock);
    std::deque<Clock::TimePoint> checked;
    std::uint64_t serial = 1;
    std::size_t mostInAnHour = 0;
    // One answer every 100 ms for two hours; each denied.
    for (int i = 0; i < 2 * 36000; ++i) {
        gate.PasswordAnswer(serial++, "10.9.0." + std::to_string(i % 200 + 1), [&](bool check) {
            if (!check) return;
            checked.push_back(clock.Now());
            while (clock.Now() - checked.front() >= 1h) checked.pop_front();
            mostInAnHour = std::max(mostInAnHour, checked.size());
        });
        clock.Advance(100ms);
    }
    EXPECT_LE(mostInAnHour, TLoginGate::kChecksPerHour);
    EXPECT_GE(mostInAnHour, TLoginGate::kChecksPerHour - 30);
    clock.Advance(2min);
    EXPECT_FALSE(gate.ChecksLimited());
    int now = 0;
    for (std::uint64_t i = 0; i < TLoginGate::kCheckBurst; ++i) gate.PasswordAnswer(serial++, "10.9.1.1", [&](bool c) { now += c; });
    EXPECT_EQ(now, static_cast<int>(TLoginGate::kCheckBurst)) << "a burst after a quiet spell is checked at once";
}

// 600 connections a second from a hundred addresses send half a header and
// close, while a real peer logs in again and again: no login that answered
// loses its verdict, and each of the peer's logins is granted.
TEST(LoginGate, ChurnOfHalfHeadersLosesNoAnsweredLogin)
{
    DrivenClock clock;
    platform::ScopedClock scoped(clock);
    QObject context;
    Station station(clock);
    const auto start = clock.Now();
    std::function<void()> churn;
    int n = 0;
    churn = [&] {
        station.Connect("10.5.0." + std::to_string(n++ % 100 + 1), false, std::nullopt, 166ms);
        if (clock.Now() - start < 42s) clock.SingleShot(1666us, &context, churn);
    };
    churn();
    std::vector<Peer> peers(20);
    for (int i = 0; i < 20; ++i) {
        peers[i].address = "10.6.0." + std::to_string(i + 1);
        clock.SingleShot(std::chrono::seconds(1 + 2 * i), &context, [&, i] { Dial(clock, context, station, peers[i]); });
    }
    clock.Advance(10min);
    for (const Peer& p : peers) EXPECT_TRUE(p.granted.has_value()) << p.address << " after " << p.tries << " tries";
    std::size_t lost = 0, answeredLogins = 0;
    for (const auto& login : station.Logins()) {
        if (login.right && !login.refused) ++answeredLogins;
        if (login.lostAnswered) ++lost;
    }
    EXPECT_EQ(lost, 0u) << "of " << answeredLogins;
}

}  // namespace
