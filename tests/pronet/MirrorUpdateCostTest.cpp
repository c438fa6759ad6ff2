// What a mirror update costs the receiving station: an update that repeats
// the mirror's labels, units and name tells nobody of a change (no slave
// change, no refill of the value log's slave filter); a new label does, once.
// Read in place, an update parses only the units whose text changed (or that
// were changed here since), and the mirror still shows every value in order.
#include <gtest/gtest.h>

#include <QComboBox>

#include "app/SlaveFrame.h"
#include "app/SlaveNetworkBody.h"
#include "app/VarixPort.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "pronet/ProNetStations.h"
#include "tools/Form_ActionLog.h"

using pronettest::Station;
using PI = TSlaveFrameModel::PortIndex;

namespace {

struct Update {
    std::string name;
    // Changes the owner's window before its body is written.
    void (*change)(TMDIChild* owner);
    int slaveChanges;
    bool filterRefilled;
    friend void PrintTo(const Update& u, std::ostream* os) { *os << u.name; }
};

class MirrorUpdateCost : public ::testing::TestWithParam<Update> {};

TEST_P(MirrorUpdateCost, OnlyWhatChangedIsTold)
{
    Station station("AAAA", "127.0.0.1", 0);
    TActionLogForm log;
    log.SetSlaveList(station.Form->SlaveList.get());
    TMDIChild* owner = station.Form->CreateSlave(4);
    ASSERT_TRUE(owner);
    TXMLFile first;
    first.LoadFromString(owner->NetworkXMLText());
    TXMLNode* node = first.GetNode("SLAVE", false);
    ASSERT_TRUE(node);
    node->GetAttribute("SLAVE_ID", true)->Value = "BBBB0001";
    TMDIChild* mirror = station.Form->CreateRemoteSlave(node, "127.0.0.2");
    ASSERT_TRUE(mirror);
    log.UpdateSlaveList();
    ASSERT_EQ(log.SlaveListCombo()->count(), 3);

    int changes = 0;
    mirror->OnSlaveChange = [&](TMDIChild*) { ++changes; };
    // Each refill of the filter clears it first: a refill shows as a new first item.
    log.SlaveListCombo()->setItemText(0, "marker");

    GetParam().change(owner);
    TXMLFile next;
    next.LoadFromString(owner->NetworkXMLText());
    TXMLNode* update = next.GetNode("SLAVE", false);
    update->GetAttribute("SLAVE_ID", true)->Value = "BBBB0001";
    mirror->ReadNetworkXML(update);
    if (changes > 0) log.UpdateSlaveList();

    EXPECT_EQ(changes, GetParam().slaveChanges);
    EXPECT_EQ(log.SlaveListCombo()->itemText(0) != "marker", GetParam().filterRefilled);
}

INSTANTIATE_TEST_SUITE_P(
    Updates, MirrorUpdateCost,
    ::testing::Values(
        Update{"SameBody", [](TMDIChild*) {}, 0, false},
        Update{"NewValueOnly", [](TMDIChild* o) { o->Frame(0)->Port(PI::CI1)->SetValue(5); }, 0, false},
        Update{"NewLabel", [](TMDIChild* o) { o->Frame(0)->Port(PI::CI1)->SetLabel("Flow"); }, 1, false},
        Update{"NewUnit", [](TMDIChild* o) { o->Frame(0)->Port(PI::CI1)->SetUnit("m3"); }, 1, false},
        Update{"NewName", [](TMDIChild* o) { o->SetSlaveName("Pump house"); }, 1, true}),
    [](const ::testing::TestParamInfo<Update>& info) { return info.param.name; });

// Mirrors an owner window in the same station through the in-place reading
// of its updates, as the main window reads an owner's "ServerSlaveUpdate".
class MirrorInPlace : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = station.Form->CreateSlave(1);
        ASSERT_TRUE(owner);
        TXMLFile first;
        first.LoadFromString(Body());
        mirror = station.Form->CreateRemoteSlave(first.GetNode("SLAVE", false), "127.0.0.2");
        ASSERT_TRUE(mirror);
    }
    // The owner's update as it goes out, under the mirror's identifier.
    std::string Body() const
    {
        std::string text = owner->NetworkXMLText();
        const std::string id = "<SLAVE_ID>" + owner->SlaveId + "</SLAVE_ID>";
        text.replace(text.find(id), id.size(), "<SLAVE_ID>BBBB0001</SLAVE_ID>");
        return text;
    }
    // Reads the owner's update into the mirror; the units parsed for it.
    std::uint64_t Update()
    {
        const std::string text = Body();
        TSlaveNetworkBody body;
        EXPECT_TRUE(body.Read(text, [this](const TXMLNode&) { return mirror->AppliedUnitHints(); }));
        const std::uint64_t before = mirror->NetworkUnitParses;
        mirror->ReadNetworkUpdate(body);
        return mirror->NetworkUnitParses - before;
    }

    Station station{"AAAA", "127.0.0.1", 0};
    TMDIChild* owner = nullptr;
    TMDIChild* mirror = nullptr;
};

TEST_F(MirrorInPlace, OnlyAChangedUnitIsParsedAndEveryValueIsShownInOrder)
{
    // The first update read in place parses every unit; the same again none.
    EXPECT_EQ(Update(), 4u);
    EXPECT_EQ(Update(), 0u);

    std::vector<std::uint32_t> logged;
    mirror->OnPortLog = [&](TMDIChild*, TVarixPort* port) {
        if (port == mirror->Frame(0)->Port(PI::AI1)) logged.push_back(port->GetValue());
    };
    std::vector<std::uint32_t> sent;
    for (std::uint32_t value = 700; value < 720; ++value) {
        owner->Frame(0)->Port(PI::AI1)->SetValue(value);
        sent.push_back(value);
        EXPECT_EQ(Update(), 1u) << value;
        EXPECT_EQ(mirror->Frame(0)->Port(PI::AI1)->GetValue(), value);
    }
    EXPECT_EQ(logged, sent);
    // A changed label in another unit parses that unit only.
    owner->Frame(2)->Port(PI::AI1)->SetLabel("Level");
    EXPECT_EQ(Update(), 1u);
    EXPECT_EQ(mirror->Frame(2)->Port(PI::AI1)->Label, "Level");
    // Several ports of a unit at once, and a unit of another type, read whole.
    owner->Frame(0)->Port(PI::AI2)->SetValue(1234);
    owner->Frame(0)->Port(PI::DO1)->SetValue(1);
    owner->Frame(0)->Port(PI::AI1)->SetUnit("bar");
    EXPECT_EQ(Update(), 1u);
    EXPECT_EQ(mirror->Frame(0)->Port(PI::AI2)->GetValue(), 1234u);
    EXPECT_EQ(mirror->Frame(0)->Port(PI::DO1)->GetValue(), 1u);
    EXPECT_EQ(mirror->Frame(0)->Port(PI::AI1)->Unit, "bar");
    EXPECT_EQ(mirror->Frame(0)->Port(PI::AI1)->GetValue(), 719u);
    owner->Frame(1)->SetDeviceType(4);
    owner->Frame(1)->Port(PI::CI1)->SetValue(77);
    EXPECT_EQ(Update(), 1u);
    EXPECT_EQ(mirror->Frame(1)->DeviceType, 4);
    EXPECT_EQ(mirror->Frame(1)->Port(PI::CI1)->GetValue(), owner->Frame(1)->Port(PI::CI1)->GetValue());
    EXPECT_EQ(mirror->Frame(1)->NetXMLLines(), owner->Frame(1)->NetXMLLines());
    EXPECT_EQ(mirror->Frame(0)->NetXMLLines(), owner->Frame(0)->NetXMLLines());
}

TEST_F(MirrorInPlace, AUnitChangedHereOrAForcedValueLogReadsTheSameTextAgain)
{
    EXPECT_EQ(Update(), 4u);
    // An output changed on the mirror (its SET not through) and the owner's
    // unchanged update: the owner's value comes back.
    TVarixPort* out = mirror->Frame(0)->Port(PI::DO1);
    ASSERT_EQ(out->GetValue(), 0u);
    out->SetValue(1);
    out->SetConfirmed(false);
    EXPECT_EQ(Update(), 1u);
    EXPECT_EQ(out->GetValue(), 0u);
    EXPECT_TRUE(out->Confirmed);
    EXPECT_EQ(Update(), 0u);

    // A value log that takes every value set sees every unit of every update.
    bool forced = true;
    mirror->LogsEveryValue = [&] { return forced; };
    EXPECT_EQ(Update(), 4u);
    forced = false;
    EXPECT_EQ(Update(), 0u);

    // A body read as a tree (a slave list) leaves no text to compare with.
    TXMLFile tree;
    tree.LoadFromString(Body());
    mirror->ReadNetworkXML(tree.GetNode("SLAVE", false));
    EXPECT_EQ(Update(), 4u);
}

}  // namespace
