#include "core/DynamicList.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>
#include <deque>
#include <memory>
#include <set>

#include "core/DovraHex.h"
#include "platform/Errors.h"
#include "platform/Random.h"

namespace {

// An object that counts its destructions.
struct Counted {
    static int destroyed;
    int value = 0;
    ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

// A random source that hands out scripted numbers (0 once the script is spent).
class ScriptedRandom : public platform::RandomSource {
public:
    int Next(int range) override
    {
        ++draws;
        EXPECT_EQ(range, 16);
        if (values.empty()) return 0;
        const int v = values.front();
        values.pop_front();
        return v;
    }
    // Scripts the four draws that give a 4-digit hex name.
    void QueueName(const std::string& name)
    {
        for (char c : name) values.push_back(static_cast<int>(DovraBase::StringHexToInt(std::string(1, c))));
    }
    std::deque<int> values;
    int draws = 0;
};

class DynamicListTest : public ::testing::Test {
protected:
    void SetUp() override { Counted::destroyed = 0; }

    // A list whose change events are counted.
    std::unique_ptr<TDynamicList<Counted>> MakeList()
    {
        auto list = std::make_unique<TDynamicList<Counted>>("test");
        list->OnChange = [this] { ++events; };
        return list;
    }
    int events = 0;
};

TEST_F(DynamicListTest, ChangeEventsFollowEveryChangeOnlyWhileNotifying)
{
    auto list = MakeList();
    list->Clear();
    EXPECT_EQ(events, 0) << "clearing an empty list raises nothing";

    list->Add(new Counted, "a");
    list->Insert(new Counted, 0, "b");
    list->Add(new Counted, "c");
    EXPECT_EQ(events, 3);

    EXPECT_FALSE(list->Delete(3)) << "index equal to the count";
    EXPECT_EQ(list->GetCount(), 3u);
    EXPECT_EQ(events, 3);
    EXPECT_FALSE(list->DeleteByName("none"));
    EXPECT_EQ(events, 3);

    EXPECT_TRUE(list->Delete(1));
    EXPECT_EQ(events, 4);

    list->Add(new Counted, "d");
    events = 0;
    list->Clear();
    EXPECT_EQ(events, 1) << "one event for the whole clear";
    EXPECT_EQ(Counted::destroyed, 4);

    list->Notify = false;
    list->Add(new Counted, "e");
    list->Delete(0);
    EXPECT_EQ(events, 1);

    list->Notify = true;
    list->Add(new Counted, "f");
    events = 0;
    list.reset();
    EXPECT_EQ(events, 0) << "destruction raises no event";
    EXPECT_EQ(Counted::destroyed, 6);
}

TEST_F(DynamicListTest, ClearDetachesAndFreesBeforeItsEvent)
{
    auto list = std::make_unique<TDynamicList<Counted>>();
    for (int i = 0; i < 3; ++i) list->Add(new Counted);
    int seenCount = -1, seenDestroyed = -1;
    list->OnChange = [&] {
        seenCount = static_cast<int>(list->GetCount());
        seenDestroyed = Counted::destroyed;
    };
    list->Clear();
    EXPECT_EQ(seenCount, 0);
    EXPECT_EQ(seenDestroyed, 3);
}

TEST_F(DynamicListTest, DeleteDataAndDeleteItemFlagsDecideWhatIsFreed)
{
    // Delete data on: Delete, Clear and destruction free the objects.
    {
        auto list = MakeList();
        for (int i = 0; i < 4; ++i) list->Add(new Counted);
        list->Add(nullptr, "null data is skipped");
        list->Delete(0);
        EXPECT_EQ(Counted::destroyed, 1);
        list->DeleteRange(0, 2);
        EXPECT_EQ(Counted::destroyed, 3);
        list->Add(new Counted);
    }
    EXPECT_EQ(Counted::destroyed, 5);

    // Delete data off: the objects stay alive.
    Counted::destroyed = 0;
    std::vector<std::unique_ptr<Counted>> owned;
    for (int i = 0; i < 3; ++i) owned.push_back(std::make_unique<Counted>());
    {
        TDynamicList<Counted> list;
        list.SetDeleteData(false);
        for (auto& c : owned) list.Add(c.get());
        list.Delete(0);
        list.Clear();
        list.Add(owned[0].get());
    }
    EXPECT_EQ(Counted::destroyed, 0);

    // Delete item off: the item records are only detached.
    TDynamicListItemClass<Counted>* item = nullptr;
    {
        TDynamicList<Counted> list;
        list.DeleteItem = false;
        list.SetDeleteData(false);
        list.Add(owned[1].get(), "kept");
        item = list.GetItem(0);
        list.Clear();
        EXPECT_EQ(list.GetCount(), 0u);
    }
    EXPECT_EQ(item->GetName(), "kept");
    EXPECT_EQ(item->GetData(), owned[1].get());
    delete item;
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST_F(DynamicListTest, WindowListWithoutDeleteDataLeavesWindowsAlive)
{
    auto window = std::make_unique<QWidget>();
    QPointer<QWidget> watched = window.get();
    {
        TDynamicList<QWidget> slaves;
        slaves.SetDeleteData(false);
        slaves.Add(window.get(), "0A1B2C3D");
        EXPECT_EQ(slaves.Find("0A1B2C3D"), window.get());
        slaves.Clear();
    }
    EXPECT_FALSE(watched.isNull());

    {
        TDynamicList<QWidget> owning;
        owning.Add(window.release(), "W");
    }
    EXPECT_TRUE(watched.isNull()) << "deleted through the virtual destructor";
}

TEST_F(DynamicListTest, LookupsByNameAndIndex)
{
    TDynamicList<Counted> list;
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.GetData(0), nullptr);
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetLast(), nullptr);
    EXPECT_EQ(list.FindItemIndex("x"), -1);

    auto* first = new Counted;
    auto* second = new Counted;
    auto* third = new Counted;
    EXPECT_EQ(list.Add(first, "ComPort1"), "ComPort1");
    EXPECT_EQ(list.Add(second, "ComPort1"), "ComPort1") << "duplicates are allowed";
    list.Add(third, "ComPort3");
    list.Add(nullptr, "Empty");

    EXPECT_EQ(list.Find("ComPort1"), first);
    EXPECT_EQ(list.Find("COMPORT1"), nullptr);
    EXPECT_EQ(list.FindItemIndex("ComPort1"), 0);
    EXPECT_EQ(list.FindItemIndex("ComPort3"), 2);
    EXPECT_EQ(list.FindItemIndex("ComPort"), -1);
    EXPECT_FALSE(list.Exists("Empty")) << "an item with null data does not exist";
    EXPECT_EQ(list.FindItemIndex("Empty"), 3);
    EXPECT_EQ(list.GetItem(4), nullptr);
    EXPECT_EQ(list.GetData(2), third);
    EXPECT_EQ(list.FindDataIndex(third), 2);
    EXPECT_EQ(list.FindDataIndex(nullptr), 3);
    EXPECT_EQ(list.FindDataIndex(reinterpret_cast<Counted*>(&list)), -1);
    EXPECT_EQ(list.GetFirst(), first);
    EXPECT_EQ(list.GetLast(), nullptr);

    EXPECT_TRUE(list.DeleteByName("ComPort1"));
    EXPECT_EQ(Counted::destroyed, 1);
    EXPECT_EQ(list.Find("ComPort1"), second) << "only the first was removed";

    // The free function, and a rename in place.
    EXPECT_EQ(FindItemIndex(list, "ComPort3"), 1);
    EXPECT_EQ(FindItemIndex(&list, "ComPort3"), 1);
    EXPECT_EQ(FindItemIndex<Counted>(nullptr, "ComPort3"), -1);
    list.GetItem(1)->SetName("ComPort2");
    EXPECT_EQ(list.Find("ComPort2"), third);
    EXPECT_EQ(FindItemIndex(list, "ComPort3"), -1);
}

TEST_F(DynamicListTest, InsertPlacesItemsAndAppendsBeyondTheEnd)
{
    TDynamicList<Counted> list;
    list.Add(new Counted, "b");
    list.Insert(new Counted, 0, "a");
    list.Insert(new Counted, 7, "d");
    list.Insert(new Counted, 2, "c");
    std::string order;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) order += list.GetItem(i)->GetName();
    EXPECT_EQ(order, "abcd");
}

TEST_F(DynamicListTest, DeleteRangeIsBounded)
{
    TDynamicList<Counted> list;
    for (const char* n : {"a", "b", "c", "d"}) list.Add(new Counted, n);
    list.DeleteRange(4, 1);
    EXPECT_EQ(list.GetCount(), 4u);
    list.DeleteRange(1, 0xFFFFFFFFu);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetItem(0)->GetName(), "a");
    EXPECT_EQ(Counted::destroyed, 3);
}

TEST_F(DynamicListTest, AddItemsAppendsUnnamedZeroObjectsWithOneEvent)
{
    auto list = MakeList();
    list->AddItems(0);
    EXPECT_EQ(events, 1);
    list->AddItems(3);
    EXPECT_EQ(events, 2);
    ASSERT_EQ(list->GetCount(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list->GetItem(i)->GetName(), "");
        EXPECT_EQ(list->GetData(i)->value, 0);
    }
}

TEST_F(DynamicListTest, AddListSharesObjectsAndClearsDeleteData)
{
    auto source = std::make_unique<TDynamicList<Counted>>();
    source->UniqueNames = false;
    source->Add(new Counted, "one");
    source->Add(new Counted);  // unnamed

    ScriptedRandom random;
    random.QueueName("BEEF");
    auto target = std::make_unique<TDynamicList<Counted>>();
    target->SetRandomSource(random);
    target->AddList(*source);
    EXPECT_FALSE(target->DeleteData);
    ASSERT_EQ(target->GetCount(), 2u);
    EXPECT_EQ(target->GetItem(0)->GetName(), "one");
    EXPECT_EQ(target->GetItem(1)->GetName(), "BEEF") << "unnamed items get a unique name";
    EXPECT_EQ(target->GetData(1), source->GetData(1));

    target->AddList(*target);  // appending a list to itself copies what it had
    EXPECT_EQ(target->GetCount(), 4u);

    target.reset();
    EXPECT_EQ(Counted::destroyed, 0);
    source.reset();
    EXPECT_EQ(Counted::destroyed, 2);
}

TEST_F(DynamicListTest, UniqueNamesAreFourUpperCaseHexDigitsNotInUse)
{
    TDynamicList<Counted> list;
    std::set<std::string> names;
    for (int i = 0; i < 500; ++i) {
        const std::string name = list.Add(new Counted);
        ASSERT_EQ(name.size(), 4u);
        EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
        EXPECT_TRUE(names.insert(name).second) << "name used twice: " << name;
    }
    list.UniqueNames = false;
    EXPECT_EQ(list.Add(new Counted), "");
}

TEST_F(DynamicListTest, UniqueNameIsTestedByNameNotByData)
{
    ScriptedRandom random;
    TDynamicList<Counted> list;
    list.SetRandomSource(random);
    list.Add(nullptr, "1A2B");  // a name in use, without data
    random.QueueName("1A2B");
    random.QueueName("1A2B");
    random.QueueName("C0DE");
    EXPECT_EQ(list.Add(new Counted), "C0DE");
    EXPECT_EQ(random.draws, 12);
}

TEST_F(DynamicListTest, CollidingDrawsFallBackToTheFirstFreeNameInOrder)
{
    ScriptedRandom random;  // unscripted draws give 0: always "0000"
    TDynamicList<Counted> list;
    list.SetRandomSource(random);
    for (const char* n : {"0000", "0001", "0003", "abcd"}) list.Add(new Counted, n);
    EXPECT_EQ(list.Add(new Counted), "0002");
    EXPECT_EQ(list.Add(new Counted), "0004");
    EXPECT_LE(random.draws, 2 * 64) << "the random search gives up after a bounded number of draws";
}

TEST_F(DynamicListTest, FullListRaisesInsteadOfLooping)
{
    TDynamicList<Counted> list;
    list.SetDeleteData(false);
    Counted shared;
    for (int v = 0; v < 0x10000; ++v) list.Add(&shared, DovraBase::IntToHexFixed(v, 4));
    auto* spare = new Counted;
    EXPECT_THROW(list.Add(spare), platform::LibraryError);
    EXPECT_EQ(list.GetCount(), 0x10000u);
    delete spare;
    list.Delete(0x1234);
    EXPECT_EQ(list.Add(&shared), "1234");
}

}  // namespace
