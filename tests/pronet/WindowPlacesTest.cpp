// The window places are shared between the operator's own slaves and the
// mirrors of every peer: one peer's mirrors hold at most half of the places
// the other windows leave, so a peer listing a thousand slaves leaves room
// for the next peer and for the operator, and its refused mirrors go to the
// network log once a minute, not once each.
#include <gtest/gtest.h>

#include <algorithm>

#include "comm/CommStackPacket.h"
#include "components/Xmlnode.h"
#include "platform/Clock.h"
#include "pronet/ProNetStations.h"
#include "support/ScriptedDialogs.h"

using namespace std::chrono_literals;
using pronettest::Station;

namespace {

TEST(WindowPlaces, APeerHoldsAtMostHalfOfThePlacesTheOthersLeave)
{
    struct Case {
        int peer, others, max;
        bool free;
    };
    const Case cases[] = {
        {0, 0, 126, true},    {62, 0, 126, true},   {63, 0, 126, false}, {0, 125, 126, false},
        {0, 124, 126, true},  {1, 124, 126, false}, {31, 63, 126, false}, {30, 63, 126, true},
        {0, 126, 126, false}, {70, 0, 126, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMainForm::MirrorPlaceFree(c.peer, c.others, c.max), c.free)
            << c.peer << " of the peer, " << c.others << " others";
}

// The slave list a peer sends: count SLAVE nodes from first on.
std::string SlaveList(const std::string& programId, int first, int count)
{
    std::string text;
    for (int i = first; i < first + count; ++i) {
        TXMLNode node;
        node.Name = "SLAVE";
        char id[9];
        std::snprintf(id, sizeof id, "%s%04X", programId.c_str(), i);
        node.AddAttribute("SLAVE_ID", id);
        node.AddAttribute("NAME", "Slave " + std::to_string(i));
        text += node.strGetAsText();
    }
    return text;
}

class WindowPlacesStation : public ::testing::Test {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    // A slave list as the stack passes it on from the peer at address.
    void Receive(const std::string& address, const std::string& programId, int first, int count)
    {
        TCommStackPacket* packet = a.Form->CommStack->NewPacket();
        packet->CommandName = "ServerSlaveList";
        packet->Source = address;
        packet->Received = true;
        packet->XMLText = SlaveList(programId, first, count);
        a.Form->CommStackMessageReceived(packet);
    }
    int MirrorsOf(const std::string& address) const
    {
        const auto mirrors = a.Mirrors();
        return static_cast<int>(std::count_if(mirrors.begin(), mirrors.end(),
                                              [&](TMDIChild* m) { return m->RemoteAddress == address; }));
    }
    std::vector<std::string> RefusalLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : a.LogLines())
            if (line.find("refused") != std::string::npos) lines.push_back(line);
        return lines;
    }

    platform::DrivenClock clock;
    platform::ScopedClock useClock{clock};
    Station a{"AAAA", "127.0.0.1", pronettest::FreePort()};
};

TEST_F(WindowPlacesStation, OnePeersThousandSlavesLeaveRoomForTheNextPeerAndTheOperator)
{
    ASSERT_TRUE(a.Form->CreateSlave(1));
    // One peer lists 1,000 slaves, in ten messages.
    for (int part = 0; part < 10; ++part) Receive("127.0.0.2", "B0B0", part * 100, 100);
    EXPECT_EQ(MirrorsOf("127.0.0.2"), (MaxSlaveCount - 1) / 2);
    // A second peer's list is not dropped: it takes its share of what is left.
    Receive("127.0.0.3", "C0C0", 0, 100);
    const int left = MaxSlaveCount - 1 - MirrorsOf("127.0.0.2");
    EXPECT_EQ(MirrorsOf("127.0.0.3"), left / 2);
    // The operator's New still finds a place.
    EXPECT_TRUE(a.Form->CreateSlave(1));
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());

    // One line at once; the rest counted, per peer, once the minute is over.
    EXPECT_EQ(RefusalLines().size(), 1u);
    clock.Advance(TMainForm::kNetworkNotePeriod);
    const std::vector<std::string> lines = RefusalLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].substr(0, lines[1].find(' ')),
              std::to_string(1000 - MirrorsOf("127.0.0.2") - 1));
    EXPECT_NE(lines[1].find("127.0.0.2"), std::string::npos);
    EXPECT_EQ(lines[2].substr(0, lines[2].find(' ')), std::to_string(100 - MirrorsOf("127.0.0.3")));
    // A quiet minute writes nothing; the next refusal is written at once again.
    clock.Advance(TMainForm::kNetworkNotePeriod * 2);
    EXPECT_EQ(RefusalLines().size(), 3u);
    Receive("127.0.0.2", "B0B0", 2000, 1);
    EXPECT_EQ(RefusalLines().size(), 4u);
}

}  // namespace
