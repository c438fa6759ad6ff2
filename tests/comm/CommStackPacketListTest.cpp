// The stack's packet list: names that never run out, and the lookups by
// name, by packet and by position staying in step through deletions.
#include <gtest/gtest.h>

#include <QTimer>
#include <cstdio>
#include <set>
#include <string>

#include "comm/CommStack.h"
#include "comm/CommStackPacket.h"

namespace {

// Always the same draw: every random name after the first is taken.
class StuckRandom : public platform::RandomSource {
public:
    int Next(int) override { return 7; }
};

bool IsWireId(const std::string& name) { return name.size() == 4 && name.find_first_of(" \r\n") == std::string::npos; }

TEST(CommStackPacketList, NamesNeverRunOutAndStayFourCharactersLong)
{
    StuckRandom random;
    TCommStackPacketList list;
    list.SetRandomSource(random);
    constexpr std::uint32_t count = 0x10000 + 5000;
    std::set<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = list.Add(new TCommStackPacket);
        EXPECT_TRUE(IsWireId(name)) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), count);
    EXPECT_EQ(list.GetCount(), count);
    // Every hex id went first, each found again by its name.
    for (std::uint32_t v = 0; v < 0x10000; v += 4099) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "%04X", v);
        EXPECT_NE(list.Find(hex), nullptr) << hex;
    }
    // How fast names come when the draws always hit taken ones is a figure
    // of bench_packet_names, not a bound of this test.
}

TEST(CommStackPacketList, FindsByNameDataAndPositionThroughDeletions)
{
    TCommStackPacketList list;
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    std::vector<TCommStackPacket*> packets;
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        packets.push_back(new TCommStackPacket);
        names.push_back(list.Add(packets.back(), i == 3 ? "R1" : ""));
    }
    EXPECT_EQ(names[3], "R1");
    // A name already taken is not given twice; a packet is not listed twice.
    auto* extra = new TCommStackPacket;
    EXPECT_NE(list.Add(extra, "R1"), "R1");
    EXPECT_EQ(list.Add(extra, "R2"), list.GetName(10));
    EXPECT_EQ(list.GetCount(), 11u);
    EXPECT_EQ(changes, 11);

    ASSERT_TRUE(list.Delete(0));
    ASSERT_TRUE(list.DeleteByName(names[5]));
    EXPECT_EQ(list.Find(names[0]), nullptr);
    EXPECT_EQ(list.FindItemIndex(names[5]), -1);
    EXPECT_EQ(list.FindDataIndex(extra), 8);
    for (int i : {1, 2, 3, 4, 6, 9}) {
        const std::int32_t index = list.FindItemIndex(names[static_cast<std::size_t>(i)]);
        ASSERT_GE(index, 0) << i;
        EXPECT_EQ(list.GetData(static_cast<std::uint32_t>(index)), packets[static_cast<std::size_t>(i)]);
        EXPECT_EQ(list.FindDataIndex(packets[static_cast<std::size_t>(i)]), index);
        EXPECT_EQ(list.GetName(static_cast<std::uint32_t>(index)), names[static_cast<std::size_t>(i)]);
    }
    // A freed name can be given again.
    EXPECT_EQ(list.Add(new TCommStackPacket, names[0]), names[0]);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.Find(names[1]), nullptr);
}

TEST(CommStackPacketList, ReceivedPacketsOfOneLinkAreBounded)
{
    TCommStack stack;
    stack.Timer->Stop();
    const std::uint32_t before = stack.PacketList->GetCount();
    for (std::uint32_t i = 0; i < TCommStack::kMaxListedPerLink + 100; ++i) {
        auto* ping = new TCommStackPacket;
        ping->CommandName = "ServerPing";
        ping->PacketId = "0001";
        ping->Source = "127.0.0.2";
        ping->Received = true;
        ping->LinkSerial = 77;  // no such link: its packets are bounded all the same
        stack.HandleServerPacket(ping);
    }
    std::uint32_t received = 0;
    for (std::uint32_t i = 0; i < stack.PacketList->GetCount(); ++i)
        received += stack.PacketList->GetData(i)->Received ? 1 : 0;
    EXPECT_EQ(received, TCommStack::kMaxListedPerLink);
    EXPECT_GT(stack.PacketList->GetCount(), before);
    // Once they are freed, the link's packets are listed again.
    stack.SetDefaultLifeTime(0);
    for (int i = 0; i < 70; ++i) stack.TimerTimer();
    auto* ping = new TCommStackPacket;
    ping->CommandName = "ServerPing";
    ping->Source = "127.0.0.2";
    ping->Received = true;
    ping->LinkSerial = 77;
    stack.HandleServerPacket(ping);
    EXPECT_TRUE(stack.PacketList->Contains(ping));
}

}  // namespace
