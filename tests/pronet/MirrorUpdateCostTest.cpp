// What a mirror update costs the receiving station: an update that repeats
// the mirror's labels, units and name tells nobody of a change (no slave
// change, no refill of the value log's slave filter); a new label does, once.
#include <gtest/gtest.h>

#include <QComboBox>

#include "app/SlaveFrame.h"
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

}  // namespace
