#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>
#include <QtGlobal>

#include "platform/Event.h"

using platform::Connection;
using platform::Event;
using Calls = std::vector<std::string>;

namespace {
// Keeps the warnings logged while it lives, instead of printing them.
class LoggedWarnings {
public:
    LoggedWarnings() { previous_ = qInstallMessageHandler(&Keep); }
    ~LoggedWarnings() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& Kept()
    {
        static std::vector<std::string> kept;
        return kept;
    }

private:
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& text) { Kept().push_back(text.toStdString()); }
    QtMessageHandler previous_;
};
}  // namespace

TEST(Event, ListenersRunInOrderWhileTheirConnectionsLive)
{
    Event<int> event;
    Calls calls;
    event(1);  // no listener: nothing happens
    Connection a = event.Connect([&](int v) { calls.push_back("a" + std::to_string(v)); });
    Connection b = event.Connect([&](int v) { calls.push_back("b" + std::to_string(v)); });
    Connection none = event.Connect(nullptr);
    EXPECT_FALSE(none.Connected());
    EXPECT_EQ(event.ListenerCount(), 2u);
    event(1);
    {
        Connection c = event.Connect([&](int v) { calls.push_back("c" + std::to_string(v)); });
        event(2);
    }
    a.Disconnect();
    a.Disconnect();  // twice is nothing
    event(3);
    Connection moved = std::move(b);
    EXPECT_FALSE(b.Connected());
    EXPECT_TRUE(moved.Connected());
    event(4);
    moved = Connection();  // assigning over a connection lets go of its listener
    event(5);
    EXPECT_EQ(calls, (Calls{"a1", "b1", "a2", "b2", "c2", "b3", "b4"}));
    EXPECT_FALSE(event);
}

TEST(Event, AConnectionOutlivingItsEventHoldsNothing)
{
    auto event = std::make_unique<Event<>>();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    Connection c = event->Connect([token] {});
    token.reset();
    event.reset();
    EXPECT_TRUE(held.expired()) << "the listener's function went with its event";
    EXPECT_FALSE(c.Connected());
    c.Disconnect();
}

// What a listener may do to its own event while it fires.
struct DuringFiring {
    const char* name;
    std::function<void(Event<>&, std::map<std::string, Connection>&, Calls&, std::unique_ptr<Event<>>&)> act;
    Calls first, second;
};

TEST(Event, WhatAListenerDoesToItsEventWhileItFires)
{
    const std::vector<DuringFiring> cases = {
        {"connects: the new one runs from the next firing",
         [](Event<>& e, auto& c, Calls& calls, auto&) {
             c["new"] = e.Connect([&calls] { calls.push_back("new"); });
         },
         {"a", "b"},
         {"a", "b", "new"}},
        {"disconnects a later listener: it does not run",
         [](Event<>&, auto& c, Calls&, auto&) { c["b"].Disconnect(); },
         {"a"},
         {"a"}},
        {"disconnects itself: it finishes its call",
         [](Event<>&, auto& c, Calls&, auto&) { c["a"].Disconnect(); },
         {"a", "b"},
         {"b"}},
        {"fires again: the inner firing runs everyone first",
         [](Event<>& e, auto&, Calls&, auto&) { e(); },
         {"a", "b", "a", "b"},
         {"a", "b"}},
        {"destroys the event: nobody else runs",
         [](Event<>&, auto&, Calls&, auto& owner) { owner.reset(); },
         {"a"},
         {}},
        {"throws: it is logged and the next one runs",
         [](Event<>&, auto&, Calls&, auto&) { throw std::runtime_error("listener failed"); },
         {"a", "b"},
         {"a", "b"}},
    };
    LoggedWarnings warnings;
    for (const DuringFiring& test : cases) {
        SCOPED_TRACE(test.name);
        LoggedWarnings::Kept().clear();
        auto owner = std::make_unique<Event<>>();
        Event<>& event = *owner;
        std::map<std::string, Connection> connections;
        Calls calls;
        bool acted = false;
        // "a" acts on its first call only, and reads what it captured after
        // acting: its function lives until the firing ends.
        auto token = std::make_shared<std::string>("a");
        connections["a"] = event.Connect([&, token] {
            const bool act = !acted;
            acted = true;
            if (act) {
                try {
                    test.act(event, connections, calls, owner);
                } catch (...) {
                    calls.push_back(*token);
                    throw;
                }
            }
            calls.push_back(*token);
        });
        connections["b"] = event.Connect([&] { calls.push_back("b"); });
        event();
        EXPECT_EQ(calls, test.first);
        calls.clear();
        if (owner) (*owner)();
        EXPECT_EQ(calls, test.second);
        // Only a throwing listener is logged, with what it threw.
        const bool threw = std::string(test.name).rfind("throws", 0) == 0;
        ASSERT_EQ(LoggedWarnings::Kept().size(), threw ? 1u : 0u);
        if (threw) {
            EXPECT_NE(LoggedWarnings::Kept()[0].find("listener failed"), std::string::npos);
        }
    }
}

// A seeded explorer: random connections, disconnections, moves, firings and
// destructions of events, at the top and from inside listeners (nested),
// against a model of who must be called. STATION_EVENT_SEED replays a seed,
// STATION_EVENT_SEEDS sets how many run.
namespace {

class EventExplorer {
public:
    explicit EventExplorer(std::uint32_t seed) : random_(seed)
    {
        for (auto& e : events_) e = NewEvent();
    }

    void Run(int steps)
    {
        for (int step = 0; step < steps && faults_.empty(); ++step) {
            Act(0);
            CheckAtRest();
        }
    }
    const std::vector<std::string>& Faults() const { return faults_; }

private:
    static constexpr int kEvents = 3;
    static constexpr int kMaxDepth = 3;

    struct LiveEvent {
        std::unique_ptr<Event<int>> event;
        int instance;
    };
    struct ModelListener {
        int event;     // slot
        int instance;  // the event it was connected to
        bool connected;
        std::weak_ptr<int> token;  // its function's capture
    };
    struct Firing {
        int slot, instance, id;
        std::vector<int> snapshot;  // the listeners connected when it began
        std::size_t next = 0;
    };

    LiveEvent NewEvent() { return {std::make_unique<Event<int>>(), ++instances_}; }
    int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
    void Fault(const std::string& what) { faults_.push_back(what); }
    bool Alive(int slot, int instance) const { return events_[slot].instance == instance; }

    void Act(int depth)
    {
        switch (Pick(depth == 0 ? 6 : 7)) {
        case 0:
        case 1: Connect(Pick(kEvents)); break;
        case 2: Disconnect(); break;
        case 3: Move(); break;
        case 4:
            if (depth < kMaxDepth) Fire(Pick(kEvents));
            break;
        case 5:
            if (Pick(4) == 0) Destroy(Pick(kEvents));
            break;
        default: throw std::runtime_error("listener failed");  // nested only
        }
    }

    void Connect(int slot)
    {
        const int id = static_cast<int>(listeners_.size());
        auto token = std::make_shared<int>(id);
        listeners_.push_back({slot, events_[slot].instance, true, token});
        connections_[id] = events_[slot].event->Connect([this, token](int firing) { Called(*token, firing); });
    }

    void Disconnect()
    {
        if (connections_.empty()) return;
        auto at = std::next(connections_.begin(), Pick(static_cast<int>(connections_.size())));
        listeners_[at->first].connected = false;
        if (Pick(2) == 0)
            at->second.Disconnect();
        else
            connections_.erase(at);  // destroyed with its holder
    }

    void Move()
    {
        if (connections_.empty()) return;
        auto at = std::next(connections_.begin(), Pick(static_cast<int>(connections_.size())));
        Connection moved = std::move(at->second);
        if (at->second.Connected()) Fault("a moved-from connection still holds its listener");
        at->second = std::move(moved);
    }

    void Destroy(int slot)
    {
        for (auto& l : listeners_)
            if (l.event == slot && l.instance == events_[slot].instance) l.connected = false;
        events_[slot] = NewEvent();
    }

    void Fire(int slot)
    {
        Firing firing{slot, events_[slot].instance, ++firings_, {}};
        for (std::size_t i = 0; i < listeners_.size(); ++i)
            if (listeners_[i].connected && listeners_[i].event == slot && listeners_[i].instance == firing.instance)
                firing.snapshot.push_back(static_cast<int>(i));
        active_.push_back(firing);
        Event<int>* event = events_[slot].event.get();  // may be destroyed by a listener
        (*event)(firing.id);
        Firing done = active_.back();
        active_.pop_back();
        // Every listener it began with ran, or was disconnected first, or
        // the event was destroyed.
        if (Alive(done.slot, done.instance)) {
            for (std::size_t i = done.next; i < done.snapshot.size(); ++i)
                if (listeners_[done.snapshot[i]].connected)
                    Fault("firing " + std::to_string(done.id) + " skipped listener " +
                          std::to_string(done.snapshot[i]));
        }
    }

    void Called(int listener, int firingId)
    {
        if (active_.empty() || active_.back().id != firingId) {
            Fault("listener " + std::to_string(listener) + " called outside its firing " + std::to_string(firingId));
            return;
        }
        Firing& firing = active_.back();
        if (!Alive(firing.slot, firing.instance)) Fault("a listener ran after its event was destroyed");
        if (!listeners_[listener].connected) Fault("disconnected listener " + std::to_string(listener) + " ran");
        // The next listener of the snapshot still connected must be this one.
        while (firing.next < firing.snapshot.size() && !listeners_[firing.snapshot[firing.next]].connected)
            ++firing.next;
        if (firing.next >= firing.snapshot.size() || firing.snapshot[firing.next] != listener)
            Fault("listener " + std::to_string(listener) + " ran out of order in firing " + std::to_string(firingId));
        else
            ++firing.next;
        const int depth = static_cast<int>(active_.size());
        for (int n = Pick(3); n > 0; --n) Act(depth);
    }

    void CheckAtRest()
    {
        for (int slot = 0; slot < kEvents; ++slot) {
            std::size_t connected = 0;
            for (const auto& l : listeners_)
                connected += l.connected && l.event == slot && l.instance == events_[slot].instance;
            if (events_[slot].event->ListenerCount() != connected)
                Fault("event " + std::to_string(slot) + " counts " +
                      std::to_string(events_[slot].event->ListenerCount()) + " listeners, not " +
                      std::to_string(connected));
        }
        for (std::size_t i = 0; i < listeners_.size(); ++i) {
            auto held = connections_.find(static_cast<int>(i));
            const bool modelConnected = listeners_[i].connected && Alive(listeners_[i].event, listeners_[i].instance);
            if (held != connections_.end() && held->second.Connected() != modelConnected)
                Fault("connection " + std::to_string(i) + " says connected " +
                      std::to_string(held->second.Connected()));
            // Between firings nothing keeps a disconnected listener's function.
            if (!modelConnected && !listeners_[i].token.expired())
                Fault("listener " + std::to_string(i) + " is kept after it was disconnected");
        }
    }

    std::mt19937 random_;
    LiveEvent events_[kEvents];
    int instances_ = 0;
    int firings_ = 0;
    std::vector<ModelListener> listeners_;
    std::map<int, Connection> connections_;
    std::vector<Firing> active_;
    std::vector<std::string> faults_;
};

}  // namespace

TEST(EventExplorer, ConnectionsAndFiringsInAnyOrderKeepTheirRules)
{
    std::vector<std::uint32_t> seeds;
    if (const char* one = std::getenv("STATION_EVENT_SEED")) {
        seeds.push_back(static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10)));
    } else {
        const char* many = std::getenv("STATION_EVENT_SEEDS");
        const std::uint32_t count = many ? static_cast<std::uint32_t>(std::strtoul(many, nullptr, 10)) : 50;
        for (std::uint32_t s = 1; s <= count; ++s) seeds.push_back(s);
    }
    LoggedWarnings warnings;  // the listeners that throw
    for (std::uint32_t seed : seeds) {
        EventExplorer explorer(seed);
        explorer.Run(400);
        ASSERT_TRUE(explorer.Faults().empty())
            << explorer.Faults().front() << " (" << explorer.Faults().size()
            << " faults); replay with STATION_EVENT_SEED=" << seed;
    }
}
