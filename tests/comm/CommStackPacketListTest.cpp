// The stack's packet list: names that never run out, and the lookups by
// name, by packet and by position staying in step through deletions.
#include <gtest/gtest.h>

#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "comm/CommStack.h"
#include "comm/CommStackPacket.h"
#include "comm/FlatIndex.h"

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

// Seeds 1 to count, or only PACKETLIST_SEED when set (a failure names its seed).
template <typename Run>
void RunSeeds(std::uint32_t count, const Run& run)
{
    if (const char* one = std::getenv("PACKETLIST_SEED")) {
        run(static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10)));
        return;
    }
    for (std::uint32_t seed = 1; seed <= count && !::testing::Test::HasFatalFailure(); ++seed) run(seed);
}

// The flat table against a std::unordered_map, in runs of random inserts
// and erases over a small key range (long probe runs, wrapping at the
// table's end, deletions inside runs), then the same with keys spread like
// pointers. PACKETLIST_SEED replays one seed.
TEST(CommStackPacketList, FlatIndexAgreesWithAMapThroughInsertsAndErases)
{
    auto run = [](std::uint32_t seed) {
        SCOPED_TRACE("PACKETLIST_SEED=" + std::to_string(seed));
        std::mt19937_64 random(seed);
        TFlatIndex<std::uint64_t> index;
        std::unordered_map<std::uint64_t, std::uint64_t> model;
        const std::uint64_t range = seed % 2 == 0 ? 300 : 1ull << 40;
        const std::uint64_t scale = seed % 2 == 0 ? 1 : 16;  // pointers are aligned
        for (int step = 0; step < 20000; ++step) {
            const std::uint64_t key = (random() % range) * scale;
            // Grow for a while, then shrink: both directions of the load.
            const bool insert = random() % 100 < (step % 4000 < 2500 ? 70u : 30u);
            if (insert) {
                const std::uint64_t value = random();
                ASSERT_EQ(index.Insert(key, value), model.emplace(key, value).second) << "step " << step;
            } else {
                ASSERT_EQ(index.Erase(key), model.erase(key) == 1) << "step " << step;
            }
            ASSERT_EQ(index.size(), model.size());
            if (step % 500 == 0) {
                for (const auto& [k, v] : model) {
                    const std::uint64_t* found = index.Find(k);
                    ASSERT_TRUE(found) << "step " << step << " key " << k;
                    ASSERT_EQ(*found, v);
                }
            }
            const std::uint64_t probe = (random() % range) * scale;
            ASSERT_EQ(index.Contains(probe), model.count(probe) == 1) << "step " << step;
        }
        index.Clear();
        EXPECT_TRUE(index.empty());
        for (const auto& entry : model) EXPECT_FALSE(index.Contains(entry.first));
    };
    RunSeeds(8, run);
}

// The list with thousands of packets under hex names, other names and no
// name, added and removed at random in all the ways the stack does: every
// lookup agrees with what is listed. PACKETLIST_SEED replays one seed.
TEST(CommStackPacketList, LookupsStayInStepWithManyPackets)
{
    auto run = [](std::uint32_t seed) {
        SCOPED_TRACE("PACKETLIST_SEED=" + std::to_string(seed));
        std::mt19937 random(seed);
        TCommStackPacketList list;
        list.DeleteData = false;
        std::vector<std::unique_ptr<TCommStackPacket>> owned;
        std::map<std::string, TCommStackPacket*> listed;  // name -> packet
        std::uint64_t received = 0;
        auto check = [&](int step) {
            ASSERT_EQ(list.GetCount(), listed.size()) << "step " << step;
            for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
                const std::string& name = list.GetName(i);
                ASSERT_EQ(listed.count(name), 1u) << "step " << step << " " << name;
                ASSERT_EQ(list.GetData(i), listed[name]);
                ASSERT_EQ(list.Find(name), listed[name]);
                ASSERT_EQ(list.FindItemIndex(name), static_cast<std::int32_t>(i));
                ASSERT_EQ(list.FindDataIndex(listed[name]), static_cast<std::int32_t>(i));
            }
        };
        for (int step = 0; step < 6000; ++step) {
            const unsigned op = random() % 10;
            if (op < 6 || listed.empty()) {
                owned.push_back(std::make_unique<TCommStackPacket>());
                TCommStackPacket* packet = owned.back().get();
                std::string wanted;
                if (op == 1) wanted = "R" + std::to_string(++received);
                if (op == 2) {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(random() % 0x10000));
                    wanted = hex;
                }
                const std::string name = list.Add(packet, wanted);
                ASSERT_EQ(listed.count(name), 0u) << "step " << step << ": " << name << " given twice";
                if (!wanted.empty() && listed.count(wanted) == 0) {
                    ASSERT_EQ(name, wanted);
                }
                listed[name] = packet;
                ASSERT_EQ(list.Add(packet), name) << "a listed packet keeps its name";
            } else if (op < 8) {
                const std::uint32_t index = random() % list.GetCount();
                listed.erase(list.GetName(index));
                ASSERT_TRUE(list.Delete(index));
            } else if (op == 8) {
                auto it = listed.begin();
                std::advance(it, random() % listed.size());
                const std::string name = it->first;
                listed.erase(it);
                ASSERT_TRUE(list.DeleteByName(name));
                ASSERT_EQ(list.Find(name), nullptr);
            } else {
                // The timer's way: a scattered set of entries in one pass.
                std::vector<std::uint64_t> sequences;
                for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
                    if (random() % 3 == 0) {
                        sequences.push_back(list.GetSequence(i));
                        listed.erase(list.GetName(i));
                    }
                }
                list.DeleteSequences(sequences, nullptr);
            }
            if (step % 250 == 0) {
                check(step);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        check(-1);
    };
    RunSeeds(4, run);
}

}  // namespace
