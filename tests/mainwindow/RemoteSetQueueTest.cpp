// The peers' remote SETs on their way to the station's own windows, on a
// driven clock: a newer SET replaces the one waiting, a link's waiting SETs
// are bounded, a SET too old at its turn or older than the station's own
// later command is dropped, and a SET that waited in the link's buffers is
// as old as its wait.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "mainwindow/RemoteSetQueue.h"
#include "platform/Clock.h"

using namespace std::chrono_literals;

namespace {

// The station as the queue sees it: windows that may take a SET or not,
// the SETs applied, the links' arrived bytes and the drops noted.
class RemoteSetQueueTest : public ::testing::Test {
protected:
    struct Window {
        bool turn = true;
        std::int64_t lastOwnSetMs = -1;
    };

    RemoteSetQueueTest()
    {
        TRemoteSetQueue::Station station;
        station.Window = [this](const std::string& id, bool& turn, std::int64_t& lastOwnSetMs) {
            const auto it = windows.find(id);
            if (it == windows.end()) return false;
            turn = it->second.turn;
            lastOwnSetMs = it->second.lastOwnSetMs;
            return true;
        };
        station.Apply = [this](const std::string& id, TXMLNode* node) {
            applied.push_back(id + "=" + (node ? node->strGetAttributeValue("DO1", "?") : "null"));
            // The window sends it: its next SET waits for the answer.
            windows[id].turn = false;
        };
        station.Arrived = [this](std::uint64_t link, std::uint64_t& bytes) {
            const auto it = arrived.find(link);
            if (it == arrived.end()) return false;
            bytes = it->second;
            return true;
        };
        station.Dropped = [this](const std::string& kind, const std::string&, const std::string&) {
            dropped.push_back(kind);
        };
        queue = std::make_unique<TRemoteSetQueue>(std::move(station));
    }

    static std::unique_ptr<TXMLFile> Body(const std::string& value)
    {
        auto body = std::make_unique<TXMLFile>();
        body->AddNode("SLAVE")->AddAttribute("DO1", value);
        return body;
    }
    void Add(std::uint64_t link, const std::string& id, const std::string& value, std::uint64_t frameEnd = 0)
    {
        queue->Add(link, "127.0.0." + std::to_string(link), id, Body(value), frameEnd);
    }

    platform::DrivenClock clock;
    platform::ScopedClock useClock{clock};
    std::map<std::string, Window> windows{{"S1", {}}, {"S2", {}}};
    std::map<std::uint64_t, std::uint64_t> arrived{{1, 0}, {2, 0}};
    std::vector<std::string> applied;
    std::vector<std::string> dropped;
    std::unique_ptr<TRemoteSetQueue> queue;
};

TEST_F(RemoteSetQueueTest, ANewerSetReplacesTheOneWaitingAndGoesAtItsTurn)
{
    Add(1, "S1", "1");
    EXPECT_EQ(applied, std::vector<std::string>{"S1=1"});
    // The window's SET is out: the next ones wait, the newest replacing the older.
    Add(1, "S1", "0");
    Add(2, "S1", "1");
    Add(1, "S1", "0");
    EXPECT_EQ(queue->Waiting(), 1u);
    clock.Advance(200ms);
    EXPECT_EQ(applied.size(), 1u);
    windows["S1"].turn = true;
    clock.Advance(TRemoteSetQueue::kTurnInterval);
    EXPECT_EQ(applied, (std::vector<std::string>{"S1=1", "S1=0"}));
    EXPECT_EQ(queue->Replaced, 2u);
    EXPECT_TRUE(dropped.empty());
    // A SET for a window that is gone goes nowhere.
    windows["S1"].turn = false;
    Add(1, "S1", "1");
    windows.erase("S1");
    clock.Advance(TRemoteSetQueue::kTurnInterval);
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(queue->Waiting(), 0u);
    EXPECT_EQ(clock.ActiveTimers(), 1u);  // the sampling of the links that sent
    clock.Advance(TRemoteSetQueue::kLinkQuiet + 1s);
    EXPECT_EQ(clock.ActiveTimers(), 0u);
}

TEST_F(RemoteSetQueueTest, WhatALinkHasWaitingIsBounded)
{
    for (std::size_t i = 0; i < TRemoteSetQueue::kPerLink + 5; ++i) {
        const std::string id = "W" + std::to_string(i);
        windows[id].turn = false;
        Add(1, id, "1");
    }
    windows["X"].turn = false;
    Add(2, "X", "1");
    EXPECT_EQ(queue->WaitingOf(1), TRemoteSetQueue::kPerLink);
    EXPECT_EQ(queue->WaitingOf(2), 1u);
    EXPECT_EQ(queue->DroppedBound, 5u);
    // The oldest went.
    for (auto& [id, window] : windows) window.turn = true;
    clock.Advance(TRemoteSetQueue::kTurnInterval);
    EXPECT_EQ(std::count(applied.begin(), applied.end(), "W0=1"), 0);
    EXPECT_EQ(std::count(applied.begin(), applied.end(), "W5=1"), 1);
    EXPECT_EQ(applied.size(), TRemoteSetQueue::kPerLink + 1);
}

TEST_F(RemoteSetQueueTest, ASetTooOldAtItsTurnOrOlderThanTheStationsOwnCommandIsDropped)
{
    windows["S1"].turn = false;
    windows["S2"].turn = false;
    Add(1, "S1", "1");
    Add(1, "S2", "1");
    // S2's own command (an operator's click, an action) comes after the peer's SET.
    clock.Advance(100ms);
    windows["S2"].lastOwnSetMs = platform::NowMs(clock);
    clock.Advance(TRemoteSetQueue::kTurnInterval);
    EXPECT_EQ(dropped, std::vector<std::string>{"set overridden 127.0.0.1"});
    // S1's slave stays busy past the age bound.
    clock.Advance(TRemoteSetQueue::kMaxAge);
    windows["S1"].turn = true;
    clock.Advance(TRemoteSetQueue::kTurnInterval);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(queue->DroppedAge, 1u);
    EXPECT_EQ(queue->DroppedOverridden, 1u);
    // A SET that came after the own command goes.
    windows["S2"].turn = true;
    Add(1, "S2", "0");
    EXPECT_EQ(applied, std::vector<std::string>{"S2=0"});
}

TEST_F(RemoteSetQueueTest, ASetThatWaitedInTheLinksBuffersIsAsOldAsItsWait)
{
    // A link whose peer sends faster than the station reads it: at the first
    // SET 100 kB have arrived, and more every sample.
    arrived[1] = 100000;
    Add(1, "S1", "1", 200);
    EXPECT_EQ(applied.size(), 1u);
    windows["S1"].turn = true;
    for (int i = 0; i < 8; ++i) {
        arrived[1] += 100000;
        clock.Advance(TRemoteSetQueue::kSampleInterval);
    }
    // Read 2 s after it arrived: young enough.
    Add(1, "S1", "0", 90000);
    EXPECT_EQ(applied.back(), "S1=0");
    windows["S1"].turn = true;
    clock.Advance(2s);
    // Its bytes had arrived over 3 s ago: dropped, though just read.
    Add(1, "S1", "1", 99000);
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(queue->DroppedAge, 1u);
    // Bytes that arrived within the bound go.
    Add(1, "S1", "1", 850000);
    EXPECT_EQ(applied.back(), "S1=1");
    // A SET beyond every sample arrived just now.
    windows["S1"].turn = true;
    Add(1, "S1", "0", 5000000);
    EXPECT_EQ(applied.back(), "S1=0");
}

TEST_F(RemoteSetQueueTest, AClosedLinksSetsGoWithIt)
{
    windows["S1"].turn = false;
    windows["S2"].turn = false;
    Add(1, "S1", "1");
    Add(2, "S2", "1");
    queue->LinkClosed(1);
    EXPECT_EQ(queue->WaitingOf(1), 0u);
    EXPECT_EQ(queue->WaitingOf(2), 1u);
}

}  // namespace
