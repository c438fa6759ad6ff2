// The slave frame: its port list, the ports each device type has, port IDs,
// lookups and enumerations, the unit's XML, the relays of the port frames'
// events, and pictures of one frame per device type.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "app/Frame_PortAnalog.h"
#include "app/Frame_PortCounter.h"
#include "app/Frame_PortDigital.h"
#include "app/SlaveFrame.h"
#include "components/Led.h"
#include "components/ValueBar.h"
#include "components/XmlWriter.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "support/Wait.h"

namespace {

using M = TSlaveFrameModel;
using Names = std::vector<std::string>;

// The list names of the ports in a port list, in its order.
Names ListNames(const TSlaveFrameModel& model, const TVarixPortList& list)
{
    Names names;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        const TVarixPort* port = list.GetData(i);
        EXPECT_EQ(list.GetItem(i)->GetName(), port->ID);
        for (std::uint32_t p = 0; p < M::PortCount; ++p)
            if (model.Port(p) == port) names.push_back(M::PortName(p));
    }
    return names;
}

Names EnabledNames(const TSlaveFrameModel& model)
{
    Names names;
    for (std::uint32_t p = 0; p < M::PortCount; ++p)
        if (model.Port(p)->Enabled) names.push_back(M::PortName(p));
    return names;
}

// A model whose ports carry IDs from a shared list.
struct IdModel {
    TSharedIdList Shared;
    TSlaveFrameModel Model;
    IdModel(std::int8_t type, const std::string& slaveId = "00ABCDEF")
    {
        Model.SharedIdList = &Shared;
        Model.SetDeviceType(type);
        Model.AssignPortIds(slaveId);
    }
};

}  // namespace

TEST(SlaveFrameModel, PortListOrderLabelsAndCounterSelectors)
{
    TSlaveFrameModel model;
    const Names order = {"DO1", "DI1", "DO2", "DI2", "DO3", "DI3", "DO4", "DI4", "DO5", "DI5", "DO6", "DI6",
                         "AO1", "AI1", "AO2", "AI2", "CO1", "CI1", "CO2", "CI2"};
    ASSERT_EQ(model.PortList.GetCount(), 20u);
    const std::string kinds[] = {"Digital", "Analog", "Counter"};
    for (std::uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(model.PortList.GetItem(i)->GetName(), order[i]);
        const TVarixPort* port = model.PortList.GetData(i);
        EXPECT_EQ(port, model.PortByName(order[i]));
        const bool output = order[i][1] == 'O';
        const std::string kind = kinds[i < 12 ? 0 : (i < 16 ? 1 : 2)];
        const std::string number(1, order[i][2]);
        EXPECT_EQ(port->Label, kind + (output ? " Output " : " Input ") + number);
        EXPECT_EQ(port->Direction, output ? TVarixPort::DirectionOutput : TVarixPort::DirectionInput);
    }
    EXPECT_FALSE(model.PortByName("CO1")->AdditiveCount);
    EXPECT_TRUE(model.PortByName("CI1")->AdditiveCount);
    EXPECT_EQ(model.PortByName("CO1")->MinLimit, 0u);
    EXPECT_EQ(model.PortByName("CO1")->MaxLimit, 6u);
    EXPECT_EQ(model.PortByName("CO1")->DividerTable, 0);
    EXPECT_EQ(model.PortByName("CO2")->MaxLimit, 2054u);
    EXPECT_EQ(model.PortByName("CO2")->DividerTable, 1);
    EXPECT_EQ(model.PortByName("AI1")->RawHighPoint, 3300u);
    EXPECT_EQ(model.SafeModeSettings, "0000000");
    EXPECT_EQ(model.Layout, 1);
    EXPECT_FALSE(model.Present);
}

TEST(SlaveFrameModel, EnablingTablePerDeviceType)
{
    struct Case {
        std::int8_t type;
        Names enabled;
    };
    const Case cases[] = {
        {1, {"DO1", "DI1", "DO2", "DI2", "DO3", "DI3", "DO4", "DI4", "AO1", "AI1", "AO2", "AI2"}},
        {2, {"DO1", "DI1", "DO2", "DI2", "DO3", "DI3", "DO4", "DI4", "AO1", "AI1", "AO2", "AI2"}},
        {3, {"DO1", "DI1", "DO2", "DI2", "DO3", "DI3", "DO4", "DI4", "DO5", "DI5", "DO6", "DI6"}},
        {4, {"DO1", "DI1", "DO2", "DI2", "DO3", "DI3", "DO4", "DI4", "CO1", "CI1", "CO2", "CI2"}},
        {5, {"DO1", "DI1", "DO2", "DI2", "CI1"}},
    };
    for (const Case& c : cases) {
        TSlaveFrameModel model;
        model.SetDeviceType(c.type);
        EXPECT_EQ(EnabledNames(model), c.enabled) << int(c.type);
        // Type 0 (and any type beyond the table) keeps the flags.
        model.SetDeviceType(0);
        EXPECT_EQ(EnabledNames(model), c.enabled) << int(c.type);
        model.SetDeviceType(7);
        EXPECT_EQ(EnabledNames(model), c.enabled) << int(c.type);
        EXPECT_EQ(model.DeviceType, 7);
    }
}

TEST(SlaveFrameModel, EnumerationsPerDeviceType)
{
    using Enumeration = void (TSlaveFrameModel::*)(TVarixPortList*) const;
    struct Case {
        const char* name;
        Enumeration get;
        Names type1, type3, type4, type5;
    };
    const Names do4 = {"DO1", "DO2", "DO3", "DO4"}, di4 = {"DI1", "DI2", "DI3", "DI4"};
    const Case cases[] = {
        {"digital outputs", &M::GetDigitalOutputPorts, do4, {"DO1", "DO2", "DO3", "DO4", "DO5", "DO6"}, do4,
         {"DO1", "DO2"}},
        {"digital inputs", &M::GetDigitalInputPorts, di4, {"DI1", "DI2", "DI3", "DI4", "DI5", "DI6"}, di4,
         {"DI1", "DI2"}},
        {"analog outputs", &M::GetAnalogOutputPorts, {"AO1", "AO2"}, {}, {}, {}},
        {"analog inputs", &M::GetAnalogInputPorts, {"AI1", "AI2"}, {}, {}, {}},
        {"counter outputs", &M::GetCounterOutputPorts, {}, {}, {"CO1", "CO2"}, {}},
        {"counter inputs", &M::GetCounterInputPorts, {}, {}, {"CI1", "CI2"}, {"CI1"}},
        {"inputs", &M::GetInputPorts, {"DI1", "DI2", "DI3", "DI4", "AI1", "AI2"},
         {"DI1", "DI2", "DI3", "DI4", "DI5", "DI6"}, {"DI1", "DI2", "DI3", "DI4", "CI1", "CI2"},
         {"DI1", "DI2", "CI1"}},
        {"outputs", &M::GetOutputPorts, {"DO1", "DO2", "DO3", "DO4", "AO1", "AO2"},
         {"DO1", "DO2", "DO3", "DO4", "DO5", "DO6"}, {"DO1", "DO2", "DO3", "DO4", "CO1", "CO2"}, {"DO1", "DO2"}},
        {"digital", &M::GetDigitalPorts, {"DO1", "DO2", "DO3", "DO4", "DI1", "DI2", "DI3", "DI4"},
         {"DO1", "DO2", "DO3", "DO4", "DO5", "DO6", "DI1", "DI2", "DI3", "DI4", "DI5", "DI6"},
         {"DO1", "DO2", "DO3", "DO4", "DI1", "DI2", "DI3", "DI4"}, {"DO1", "DO2", "DI1", "DI2"}},
        {"free outputs", &M::GetFreeOutputPorts, {"DO1", "DO2", "DO3", "DO4", "AO1", "AO2"},
         {"DO1", "DO2", "DO3", "DO4", "DO5", "DO6"}, do4, {"DO1", "DO2"}},
    };
    const std::pair<std::int8_t, const Names Case::*> types[] = {
        {1, &Case::type1}, {2, &Case::type1}, {3, &Case::type3}, {4, &Case::type4}, {5, &Case::type5}};
    for (const Case& c : cases) {
        for (const auto& [type, expected] : types) {
            IdModel unit(type);
            TVarixPortList list;
            list.SetDeleteData(false);
            (unit.Model.*c.get)(&list);
            EXPECT_EQ(ListNames(unit.Model, list), c.*expected) << c.name << " type " << int(type);
        }
        IdModel none(0);
        TVarixPortList list;
        list.SetDeleteData(false);
        (none.Model.*c.get)(&list);
        EXPECT_EQ(list.GetCount(), 0u) << c.name;
    }
}

TEST(SlaveFrameModel, RoutedAndFreeEnumerations)
{
    IdModel unit(1);
    unit.Model.PortByName("DO2")->SetRouted(true);
    unit.Model.PortByName("AO1")->SetAutomated(true);
    unit.Model.PortByName("DI3")->SetRouted(true);
    unit.Model.PortByName("AI2")->SetRouted(true);
    unit.Model.PortByName("AI1")->SetAutomated(true);
    TVarixPortList list;
    list.SetDeleteData(false);
    unit.Model.GetFreeOutputPorts(&list);
    EXPECT_EQ(ListNames(unit.Model, list), (Names{"DO1", "DO3", "DO4", "AO2"}));
    list.Clear();
    unit.Model.GetRoutedInputPorts(&list);
    EXPECT_EQ(ListNames(unit.Model, list), (Names{"DI3", "AI2"}));
    EXPECT_EQ(unit.Model.GetRoutedInputCount(), 2u);

    IdModel ombra(5);
    ombra.Model.PortByName("CI1")->SetRouted(true);
    list.Clear();
    ombra.Model.GetRoutedCounterInputPorts(&list);
    EXPECT_EQ(ListNames(ombra.Model, list), (Names{"CI1"}));
}

TEST(SlaveFrameModel, PortIdsAreUniqueAndReleased)
{
    TSharedIdList shared = {"00ABCDEF", "OTHER0000000"};
    TSlaveFrameModel model;
    model.SharedIdList = &shared;
    model.AssignPortIds("00ABCDEF");
    std::set<std::string> ids;
    for (std::uint32_t i = 0; i < M::PortCount; ++i) {
        const std::string& id = model.Port(i)->ID;
        EXPECT_EQ(id.size(), 12u);
        EXPECT_EQ(id.substr(0, 8), "00ABCDEF");
        EXPECT_EQ(model.Port(i)->GetSlaveID(), "00ABCDEF");
        EXPECT_NE(id.find_first_not_of("0123456789ABCDEF", 8), 8u);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(model.PortIdList.size(), 20u);
    EXPECT_EQ(shared.size(), 22u);

    const std::vector<std::string> first = model.PortIdList;
    model.AssignPortIds("00ABCDEF");
    EXPECT_EQ(shared.size(), 22u);
    for (const std::string& id : first) {
        const bool stillMine = std::find(model.PortIdList.begin(), model.PortIdList.end(), id) != model.PortIdList.end();
        EXPECT_EQ(shared.count(id), stillMine ? 1u : 0u);
    }

    // The shared list lost some of the IDs: releasing still empties the own list.
    for (std::size_t i = 2; i < 7; ++i) shared.erase(model.PortIdList[i]);
    model.ReleasePortIds();
    EXPECT_TRUE(model.PortIdList.empty());
    EXPECT_EQ(shared, (TSharedIdList{"00ABCDEF", "OTHER0000000"}));
}

// With most of the slave's 65536 port IDs taken, every port still gets a
// free one.
TEST(SlaveFrameModel, PortIdsAvoidIdsInUse)
{
    TSharedIdList shared;
    for (int i = 0; i < 60000; ++i) shared.insert("00ABCDEF" + DovraBase::IntToHexFixed(i, 4));
    const std::set<std::string> taken(shared.begin(), shared.end());
    TSlaveFrameModel model;
    model.SharedIdList = &shared;
    model.AssignPortIds("00ABCDEF");
    std::set<std::string> ids;
    for (std::uint32_t i = 0; i < M::PortCount; ++i) {
        EXPECT_EQ(taken.count(model.Port(i)->ID), 0u);
        ids.insert(model.Port(i)->ID);
    }
    EXPECT_EQ(ids.size(), 20u);
}

TEST(SlaveFrameModel, LookupsByPortId)
{
    IdModel unit(1);
    TVarixPort* ai1 = unit.Model.PortByName("AI1");
    const std::string id = ai1->ID;
    EXPECT_EQ(unit.Model.FindPort(id), ai1);
    EXPECT_TRUE(unit.Model.HasPort(id));
    EXPECT_EQ(unit.Model.GetPortLabel(id), "Analog Input 1");
    unit.Model.SetPortValue(id, 2000);
    EXPECT_EQ(unit.Model.GetPortValue(id), 2000u);
    EXPECT_TRUE(unit.Model.SetPortRouted(id, true, "route"));
    EXPECT_TRUE(ai1->Routed);
    EXPECT_EQ(ai1->RouteText, "route");

    EXPECT_EQ(unit.Model.FindPort("NOSUCHPORT00"), nullptr);
    EXPECT_FALSE(unit.Model.HasPort("NOSUCHPORT00"));
    EXPECT_EQ(unit.Model.GetPortLabel("NOSUCHPORT00"), "");
    EXPECT_EQ(unit.Model.GetPortValue("NOSUCHPORT00"), 0u);
    EXPECT_FALSE(unit.Model.SetPortRouted("NOSUCHPORT00", true, "x"));
    unit.Model.SetPortValue("NOSUCHPORT00", 5);

    std::vector<std::string> ids = {"keep"};
    unit.Model.GetPortIds(ids, false);
    EXPECT_EQ(ids.size(), 21u);
    unit.Model.GetPortIds(ids, true);
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids[0], unit.Model.PortByName("DO1")->ID);
}

TEST(SlaveFrameModel, NamesAndReadOnlyReachEveryPort)
{
    TSlaveFrameModel model;
    model.SetSlaveName("Station");
    model.SetExtName("Extension 2");
    model.SetPortsReadOnly(true);
    for (std::uint32_t i = 0; i < M::PortCount; ++i) {
        EXPECT_EQ(model.Port(i)->SlaveName, "Station");
        EXPECT_EQ(model.Port(i)->ExtName, "Extension 2");
        EXPECT_TRUE(model.Port(i)->ReadOnly);
    }
    EXPECT_EQ(model.Port(M::DI1)->GetFullName(), "Station->Extension 2->Digital Input 1");
}

TEST(SlaveFrameModel, AnalogAlarmStates)
{
    struct Case {
        std::uint32_t raw;
        bool ad;
        int state;
    };
    // Alarms at 25 and 75 of 0..100: raw 1320 and 2640.
    const Case cases[] = {{500, false, 2}, {1000, false, 4}, {1000, true, 0}, {2000, false, 0},
                          {3000, false, 3}, {3000, true, 0},  {3400, false, 1}, {659, true, 2}};
    for (const Case& c : cases) {
        TSlaveFrameModel model;
        model.SetDeviceType(1);
        for (const std::uint32_t index : {M::AI1, M::AI2}) {
            TVarixPort* p = model.Port(index);
            p->SetLowAlarmValue(25);
            p->SetHighAlarmValue(75);
            p->SetADActive(c.ad);
            p->SetValue(c.raw);
        }
        model.UpdateAnalogAlarms();
        EXPECT_EQ(model.Port(M::AI1)->AlarmState, c.state) << c.raw << " " << c.ad;
        EXPECT_EQ(model.Port(M::AI2)->AlarmState, c.state) << c.raw << " " << c.ad;
    }
    TSlaveFrameModel nubra;
    nubra.SetDeviceType(4);
    nubra.Port(M::AI1)->Value = 100;
    nubra.UpdateAnalogAlarms();
    EXPECT_EQ(nubra.Port(M::AI1)->AlarmState, 0);
}

// File form with port IDs written and read back, through text, into a fresh
// frame: device type, safe-mode settings, every port's settings and ID.
TEST(SlaveFrameModel, FileXmlRoundTrip)
{
    IdModel source(4, "12345678");
    source.Model.SafeModeSettings = "1000000";
    source.Model.PortByName("DO3")->SetValue(1);
    source.Model.PortByName("DI2")->SetLabel("Door");
    source.Model.PortByName("CI1")->SetInitialValue(500);
    source.Model.PortByName("CI1")->SetValue(20);
    source.Model.PortByName("CI2")->SetUnitCountValue(0.1);
    source.Model.PortByName("CO2")->SetAutoMode(true);
    source.Model.PortByName("CO2")->SetValue(62835);
    TXMLNode written;
    written.Name = "EXTENSION_0";
    source.Model.WriteXML(&written, true);
    EXPECT_EQ(written.GetAttributeAt(0)->Name, "DEVICE_TYPE");
    EXPECT_EQ(written.GetAttributeAt(1)->Name, "SAFE_MODE_SETTINGS");
    EXPECT_EQ(written.GetAttributeAt(2)->Name, "PORT_ID_LIST");
    ASSERT_EQ(written.u32GetNodeCount(), 20u);
    EXPECT_EQ(written.GetNodeAt(1)->Name, "DI1");

    TXMLFile file;
    file.LoadFromString(written.strGetAsText());
    TSharedIdList shared;
    TSlaveFrameModel copy;
    copy.SharedIdList = &shared;
    copy.ReadXML(file[0u], true);
    EXPECT_EQ(copy.DeviceType, 4);
    EXPECT_EQ(copy.SafeModeSettings, "1000000");
    for (std::uint32_t i = 0; i < M::PortCount; ++i) {
        const TVarixPort& a = *source.Model.Port(i);
        const TVarixPort& b = *copy.Port(i);
        SCOPED_TRACE(M::PortName(i));
        EXPECT_EQ(b.ID, a.ID);
        EXPECT_EQ(b.Label, a.Label);
        EXPECT_EQ(b.GetValue(), a.GetValue());
        EXPECT_EQ(b.InitialValue, a.InitialValue);
        EXPECT_EQ(b.UnitCountValue, a.UnitCountValue);
        EXPECT_EQ(b.AutoMode, a.AutoMode);
        EXPECT_EQ(b.Enabled, a.Enabled);
    }
    EXPECT_EQ(copy.PortIdList, source.Model.PortIdList);
    EXPECT_EQ(shared, TSharedIdList(source.Model.PortIdList.begin(), source.Model.PortIdList.end()));

    // Read without port IDs: IDs stay as they are.
    TSlaveFrameModel plain;
    plain.ReadXML(file[0u], false);
    EXPECT_EQ(plain.Port(0)->ID, "");
    EXPECT_EQ(plain.PortByName("CI1")->GetValue(), 520u);
}

// Reading stored IDs over assigned ones replaces them in the shared list.
TEST(SlaveFrameModel, StoredIdsReplaceAssignedOnes)
{
    IdModel source(1, "AAAAAAAA");
    TXMLNode written;
    source.Model.WriteXML(&written, true);
    IdModel target(1, "AAAAAAAA");
    target.Shared = {target.Model.PortIdList.begin(), target.Model.PortIdList.end()};
    target.Model.ReadXML(&written, true);
    EXPECT_EQ(target.Model.PortIdList, source.Model.PortIdList);
    EXPECT_EQ(target.Shared, TSharedIdList(source.Model.PortIdList.begin(), source.Model.PortIdList.end()));
}

TEST(SlaveFrameModel, MissingNodesAndValuesAreSkipped)
{
    IdModel unit(1);
    unit.Model.PortByName("DO1")->SetLabel("Pump");
    TXMLNode partial;
    partial.AddAttribute("SAFE_MODE_SETTINGS", "0000001");
    partial.AddNode("DI1")->AddAttribute("LABEL", "Level");
    EXPECT_NO_THROW(unit.Model.ReadXML(&partial, true));
    EXPECT_EQ(unit.Model.DeviceType, 1);  // no DEVICE_TYPE: kept
    EXPECT_EQ(unit.Model.PortByName("DO1")->Label, "Pump");
    EXPECT_EQ(unit.Model.PortByName("DI1")->Label, "Level");
    EXPECT_EQ(unit.Model.SafeModeSettings, "0000001");

    TXMLNode bad;
    bad.AddAttribute("DEVICE_TYPE", "three");
    EXPECT_NO_THROW(unit.Model.ReadXML(&bad, false));
    EXPECT_EQ(unit.Model.DeviceType, 1);

    EXPECT_NO_THROW(unit.Model.ReadXML(nullptr, true));
    EXPECT_NO_THROW(unit.Model.ReadNetXML(nullptr));
    EXPECT_NO_THROW(unit.Model.ReadNetOutputs(nullptr));
    TXMLNode empty;
    EXPECT_NO_THROW(unit.Model.ReadNetXML(&empty));
    EXPECT_NO_THROW(unit.Model.ReadNetOutputs(&empty));
}

// The network form carries IDs and routed flags; a mirror that reads every
// update keeps its counters steady and takes the owner's IDs.
TEST(SlaveFrameModel, NetworkXmlRoundTrip)
{
    IdModel owner(4, "BBBBBBBB");
    owner.Model.PortByName("DI1")->SetRouted(true);
    owner.Model.PortByName("CI1")->SetInitialValue(100);
    owner.Model.PortByName("CI1")->SetValue(5);
    TXMLNode written;
    owner.Model.WriteNetXML(&written);
    EXPECT_EQ(written.GetAttribute("PORT_ID_LIST", false), nullptr);

    TSlaveFrameModel mirror;
    mirror.SetDeviceType(4);
    mirror.PortByName("DO1")->SetConfirmed(false);
    for (int update = 0; update < 3; ++update) mirror.ReadNetXML(&written);
    EXPECT_EQ(mirror.DeviceType, 4);
    EXPECT_EQ(mirror.PortByName("CI1")->GetValue(), 105u);
    EXPECT_EQ(mirror.PortByName("DI1")->ID, owner.Model.PortByName("DI1")->ID);
    EXPECT_TRUE(mirror.PortByName("DI1")->Routed);
    EXPECT_TRUE(mirror.PortByName("DO1")->Confirmed);
}

// A mirror's output changes reach the owner as values only.
TEST(SlaveFrameModel, NetworkOutputsApplyOnlyOutputValues)
{
    IdModel owner(1, "CCCCCCCC");
    TSlaveFrameModel mirror;
    mirror.SetDeviceType(1);
    mirror.PortByName("DO2")->SetValue(1);
    mirror.PortByName("DO2")->SetLabel("Renamed by mirror");
    mirror.PortByName("DO2")->ID = "MIRRORID0000";
    mirror.PortByName("AO1")->SetValue(2500);
    mirror.PortByName("AO1")->SetMaxValue(500);
    mirror.PortByName("DI1")->SetValue(1);
    TXMLNode written;
    mirror.WriteNetXML(&written);

    const std::string do2Id = owner.Model.PortByName("DO2")->ID;
    owner.Model.PortByName("DO2")->SetConfirmed(false);
    owner.Model.ReadNetOutputs(&written);
    EXPECT_EQ(owner.Model.PortByName("DO2")->GetValue(), 1u);
    EXPECT_EQ(owner.Model.PortByName("DO2")->ID, do2Id);
    EXPECT_EQ(owner.Model.PortByName("DO2")->Label, "Digital Output 2");
    EXPECT_TRUE(owner.Model.PortByName("DO2")->Confirmed);
    EXPECT_EQ(owner.Model.PortByName("AO1")->Value, 2500u);
    EXPECT_EQ(owner.Model.PortByName("AO1")->MaxValue, 100.0);
    EXPECT_EQ(owner.Model.PortByName("DI1")->GetValue(), 0u);
    EXPECT_EQ(owner.Model.DeviceType, 1);
}

// The unit's network lines are kept between broadcasts and written again
// after a change of anything they are written from, however it was made
// (fields are assigned directly here, as some callers do, with no event).
struct NetLinesCase {
    const char* name;
    std::function<void(TSlaveFrameModel&)> setup;
    std::function<void(TSlaveFrameModel&)> change;
};

class NetLinesFollowEveryField : public ::testing::TestWithParam<NetLinesCase> {};

TEST_P(NetLinesFollowEveryField, ChangedFieldWritesTheLinesAgain)
{
    IdModel unit(4, "DDDDDDDD");
    if (GetParam().setup) GetParam().setup(unit.Model);
    const auto fresh = [&] {
        std::string text;
        TXMLTextWriter writer(text);
        unit.Model.WriteNetXML(writer);
        return text;
    };
    const std::string before = unit.Model.NetXMLLines();
    EXPECT_EQ(before, fresh());
    EXPECT_EQ(unit.Model.NetXMLLines(), before);
    EXPECT_EQ(unit.Model.NetTextWrites, 1u);

    GetParam().change(unit.Model);
    const std::string after = fresh();
    ASSERT_NE(after, before) << "the case changes nothing that is written";
    EXPECT_EQ(unit.Model.NetXMLLines(), after);
    EXPECT_EQ(unit.Model.NetXMLLines(), after);
    EXPECT_EQ(unit.Model.NetTextWrites, 2u);
}

namespace {
TVarixPort& P(TSlaveFrameModel& m, const char* name) { return *m.PortByName(name); }
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Fields, NetLinesFollowEveryField,
    ::testing::Values(
        NetLinesCase{"Label", nullptr, [](auto& m) { P(m, "DI1").Label = "Door"; }},
        NetLinesCase{"LongLabelSameLength", [](auto& m) { P(m, "DI1").Label = "A label longer than sixteen"; },
                     [](auto& m) { P(m, "DI1").Label = "A label longer than sixteeN"; }},
        NetLinesCase{"Unit", nullptr, [](auto& m) { P(m, "AI1").Unit = "bar"; }},
        NetLinesCase{"ExtName", nullptr, [](auto& m) { P(m, "CI2").ExtName = "East"; }},
        NetLinesCase{"SlaveName", nullptr, [](auto& m) { P(m, "CO1").SlaveName = "Pump"; }},
        NetLinesCase{"ID", nullptr, [](auto& m) { P(m, "DO6").ID = "DDDDDDDD0000"; }},
        NetLinesCase{"UnitCountValue", nullptr, [](auto& m) { P(m, "CI1").UnitCountValue = 2.5; }},
        NetLinesCase{"MaxValue", nullptr, [](auto& m) { P(m, "AI1").MaxValue = 50; }},
        NetLinesCase{"MinValue", nullptr, [](auto& m) { P(m, "AI1").MinValue = -5; }},
        NetLinesCase{"HighAlarmValue", nullptr, [](auto& m) { P(m, "AI1").HighAlarmValue = 90; }},
        NetLinesCase{"LowAlarmValue", nullptr, [](auto& m) { P(m, "AI1").LowAlarmValue = 10; }},
        NetLinesCase{"Value", nullptr, [](auto& m) { P(m, "DI1").Value = 1; }},
        NetLinesCase{"ADStateOfAnADPort", [](auto& m) { P(m, "AI1").ADActive = true; },
                     [](auto& m) { P(m, "AI1").ADState = 1; }},
        NetLinesCase{"InitialValue", nullptr, [](auto& m) { P(m, "CI1").InitialValue = 7; }},
        NetLinesCase{"ADActive", nullptr, [](auto& m) { P(m, "AI2").ADActive = true; }},
        NetLinesCase{"ADInverted", nullptr, [](auto& m) { P(m, "AI2").ADInverted = true; }},
        NetLinesCase{"AdditiveCount", nullptr, [](auto& m) { P(m, "CO2").AdditiveCount = true; }},
        NetLinesCase{"AutoMode", nullptr, [](auto& m) { P(m, "CO2").AutoMode = true; }},
        NetLinesCase{"Automated", nullptr, [](auto& m) { P(m, "DO1").Automated = true; }},
        NetLinesCase{"Routed", nullptr, [](auto& m) { P(m, "DI6").Routed = true; }},
        NetLinesCase{"DeviceType", nullptr, [](auto& m) { m.DeviceType = 2; }},
        NetLinesCase{"SafeModeSettings", nullptr, [](auto& m) { m.SafeModeSettings = "1234567"; }}),
    [](const ::testing::TestParamInfo<NetLinesCase>& info) { return std::string(info.param.name); });

// What does not change the text does not write it: a value set to what it
// was (its events fire all the same) and a real that is no number.
TEST(SlaveFrameModel, NetLinesStayWhileNothingWrittenChanges)
{
    IdModel unit(1, "EEEEEEEE");
    unit.Model.PortByName("AI1")->UnitCountValue = std::numeric_limits<double>::quiet_NaN();
    const std::string lines = unit.Model.NetXMLLines();
    for (int answer = 0; answer < 5; ++answer) {
        unit.Model.PortByName("DI1")->SetValue(0);
        unit.Model.PortByName("AI1")->SetValue(0);
        EXPECT_EQ(unit.Model.NetXMLLines(), lines);
    }
    EXPECT_EQ(unit.Model.NetTextWrites, 1u);
    unit.Model.PortByName("DI1")->SetValue(1);
    EXPECT_NE(unit.Model.NetXMLLines(), lines);
    EXPECT_EQ(unit.Model.NetTextWrites, 2u);
}

// ---------------------------------------------------------------- the widget

TEST(SlaveFrameWidget, LayoutBoxesAndPresence)
{
    TSlaveFrame frame;
    EXPECT_EQ(frame.size(), QSize(329, 243));
    EXPECT_TRUE(frame.isHidden());
    frame.SetPresent(true);
    EXPECT_FALSE(frame.isHidden());

    frame.SetLayout(3);
    EXPECT_EQ(frame.width(), 161);
    EXPECT_TRUE(frame.OutBox()->isHidden());
    EXPECT_FALSE(frame.InBox()->isHidden());
    EXPECT_EQ(frame.InBox()->x(), 0);
    frame.SetLayout(2);
    EXPECT_EQ(frame.width(), 161);
    EXPECT_TRUE(frame.InBox()->isHidden());
    EXPECT_EQ(frame.OutBox()->x(), 0);
    frame.SetLayout(1);
    EXPECT_EQ(frame.width(), 324);
    EXPECT_FALSE(frame.InBox()->isHidden());
    EXPECT_EQ(frame.InBox()->x(), 163);

    int typeEvents = 0;
    frame.OnDeviceTypeChange = [&](TSlaveFrame* f) {
        EXPECT_EQ(f, &frame);
        ++typeEvents;
    };
    frame.SetDeviceType(5);
    EXPECT_EQ(typeEvents, 1);
    EXPECT_EQ(frame.OutBox()->height(), 114);
    EXPECT_EQ(frame.InBox()->height(), 114);
    EXPECT_EQ(frame.CounterInputPortFrame(1)->y(), frame.DigitalInputPortFrame(3)->y());
    EXPECT_FALSE(frame.CounterInputPortFrame(1)->isHidden());
    EXPECT_TRUE(frame.DigitalInputPortFrame(3)->isHidden());
    frame.SetDeviceType(4);
    EXPECT_EQ(frame.InBox()->height(), 211);
    EXPECT_EQ(frame.CounterInputPortFrame(1)->y(), 107);
    EXPECT_FALSE(frame.CounterOutputPortFrame(2)->isHidden());
    EXPECT_TRUE(frame.AnalogInputPortFrame(1)->isHidden());
}

TEST(SlaveFrameWidget, PortFrameEventsAreRelayed)
{
    TSlaveFrame frame;
    frame.SetDeviceType(4);
    std::vector<std::string> events;
    auto portName = [&](TVarixPort* port) {
        for (std::uint32_t i = 0; i < M::PortCount; ++i)
            if (frame.Port(i) == port) return M::PortName(i);
        return std::string("?");
    };
    auto rec = [&](const char* name) {
        return [&, name](TSlaveFrame* f, TVarixPort* port) {
            EXPECT_EQ(f, &frame);
            events.push_back(std::string(name) + " " + portName(port));
        };
    };
    frame.OnOutputClick = rec("output click");
    frame.OnInputChange = rec("input");
    frame.OnDigitalInputChange = rec("digital input");
    frame.OnAnalogInputChange = rec("analog input");
    frame.OnCounterInputChange = rec("counter input");
    frame.OnInputValueSet = rec("value set");
    frame.OnCounterClear = rec("clear");
    int labelEvents = 0;
    frame.OnPortLabelChange = [&](TSlaveFrame*) { ++labelEvents; };

    frame.DigitalOutputPortFrame(2)->Led()->Click();
    EXPECT_EQ(events, (Names{"output click DO2"}));
    events.clear();

    // A changed input is reported once, as an unchanged one is.
    frame.SetInputData("1F0000000300000000");
    EXPECT_EQ(events, (Names{"digital input DI1", "input DI1",
                             "digital input DI2", "input DI2", "digital input DI3", "input DI3",
                             "digital input DI4", "input DI4", "counter input CI1", "input CI1", "value set CI1",
                             "value set CI2"}));
    events.clear();

    frame.CounterInputPortFrame(2)->ClearValueButtonClick();
    EXPECT_EQ(events, (Names{"clear CI2"}));
    events.clear();

    frame.PortByName("CO1")->SetValue(5);  // outputs report no input events
    EXPECT_EQ(events, Names{});

    frame.PortByName("DI1")->SetLabel("Door");
    EXPECT_EQ(labelEvents, 1);

    TSlaveFrame varix;
    varix.SetDeviceType(1);
    varix.SetPresent(true);  // a present unit has its port frames
    std::vector<std::string> analog;
    varix.OnAnalogInputChange = [&](TSlaveFrame*, TVarixPort*) { analog.push_back("analog"); };
    varix.OnInputChange = [&](TSlaveFrame*, TVarixPort*) { analog.push_back("input"); };
    varix.OnInputValueSet = [&](TSlaveFrame*, TVarixPort*) { analog.push_back("set"); };
    varix.PortByName("AI1")->SetValue(2000);
    EXPECT_EQ(analog, (Names{"analog", "input", "set"}));
}

// What a frame shows: the visible boxes' places, and every port frame's
// visibility, place, caption and value display.
Names ShownState(const TSlaveFrame& frame)
{
    auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    Names shown;
    for (QGroupBox* box : {frame.OutBox(), frame.InBox()})
        shown.push_back(box->isHidden() ? "hidden" : text(box->geometry()));
    for (std::uint32_t i = 0; i < M::PortCount; ++i) {
        const TPortFrame* f = frame.PortFrame(i);
        std::string line = M::PortName(i) + " " + text(f->geometry()) + (f->isHidden() ? " hidden " : " ") +
                           f->LabelText().toStdString();
        if (auto* d = dynamic_cast<const TDigitalOutputPortFrame*>(f))
            line += " led " + std::to_string(d->Led()->bGetLedState()) + d->Led()->LedText();
        if (auto* d = dynamic_cast<const TDigitalInputPortFrame*>(f))
            line += " led " + std::to_string(d->Led()->bGetLedState()) + d->Led()->LedText();
        if (auto* a = dynamic_cast<const TAnalogInputPortFrame*>(f))
            line += " bar " + std::to_string(a->ValueBar()->Value()) + " " + a->Edit()->text().toStdString();
        if (auto* a = dynamic_cast<const TAnalogOutputPortFrame*>(f))
            line += " track " + std::to_string(a->TrackBar()->value()) + " " + a->Edit()->text().toStdString() +
                    (a->TrackBar()->isHidden() ? " routed" : "");
        if (auto* c = dynamic_cast<const TCounterOutputPortFrame*>(f))
            line += " count " + c->ValueEdit()->text().toStdString() + "/" + c->ValueLabel()->text().toStdString();
        if (auto* c = dynamic_cast<const TCounterInputPortFrame*>(f))
            line += " count " + c->ValueLabel()->text().toStdString();
        shown.push_back(line);
    }
    return shown;
}

struct LateBuildCase {
    std::int8_t type;
    std::uint8_t layout;
    const char* inputData;
};

class PortFramesBuiltLate : public ::testing::TestWithParam<LateBuildCase> {};

// A unit's port frames are built the first time it is present; built then,
// they show exactly what frames that followed every change show.
TEST_P(PortFramesBuiltLate, ShowWhatFramesBuiltFirstShow)
{
    const LateBuildCase c = GetParam();
    auto change = [&c](TSlaveFrame& frame) {
        frame.SetDeviceType(c.type);
        frame.SetLayout(c.layout);
        frame.AssignPortIds("A1B2C3D4");
        frame.PortByName("DI1")->SetLabel("Door");
        frame.PortByName("AI1")->SetUnit("bar");
        frame.PortByName("DO2")->SetValue(1);
        frame.PortByName("AO1")->SetValue(2000);
        frame.PortByName("CO1")->SetValue(1234);
        frame.SetPortRouted(frame.PortByName("DO1")->ID, true, "Varix 100 2->Digital Input 1");
        frame.SetPortRouted(frame.PortByName("AO2")->ID, true, "Varix 100 2->Analog Input 1");
        ASSERT_TRUE(frame.SetInputData(c.inputData));
    };
    TSlaveFrame first;
    first.SetPresent(true);
    ASSERT_TRUE(first.PortFramesBuilt());
    change(first);

    TSlaveFrame late;
    change(late);
    EXPECT_FALSE(late.PortFramesBuilt()) << "a unit that is not present has no port frames";
    int built = 0;
    late.OnPortFramesBuilt = [&](TSlaveFrame* f) {
        EXPECT_EQ(f, &late);
        ++built;
    };
    late.SetPresent(true);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(ShownState(late), ShownState(first));
    late.SetPresent(false);
    late.SetPresent(true);
    EXPECT_EQ(built, 1) << "built once";
    // Built late, the frames follow the ports like the others.
    for (TSlaveFrame* frame : {&first, &late}) {
        frame->PortByName("AO1")->SetValue(3000);
        frame->PortByName("DI2")->SetLabel("Window");
    }
    EXPECT_EQ(ShownState(late), ShownState(first));
}

INSTANTIATE_TEST_SUITE_P(Types, PortFramesBuiltLate,
                         ::testing::Values(LateBuildCase{1, 1, "5294CE4"}, LateBuildCase{2, 3, "3000FFF"},
                                           LateBuildCase{3, 2, "3A"}, LateBuildCase{4, 1, "1F0000000300000000"},
                                           LateBuildCase{5, 1, "300000012"}),
                         [](const ::testing::TestParamInfo<LateBuildCase>& info) {
                             return "Type" + std::to_string(info.param.type) + "Layout" +
                                    std::to_string(info.param.layout);
                         });

// The port frames that exist, by list name (nothing is built to find them).
Names BuiltFrames(const TSlaveFrame& frame)
{
    Names names;
    for (std::uint32_t i = 0; i < M::PortCount; ++i)
        if (frame.BuiltPortFrame(i)) names.push_back(M::PortName(i));
    return names;
}

Names TypePorts(std::initializer_list<std::int8_t> types)
{
    Names names;
    for (std::uint32_t i = 0; i < M::PortCount; ++i)
        if (std::any_of(types.begin(), types.end(), [i](std::int8_t t) { return M::TypeHasPort(t, i); }))
            names.push_back(M::PortName(i));
    return names;
}

// Which parts of each port frame of the type's ports are on screen.
Names VisibleParts(const TSlaveFrame& frame, std::int8_t type)
{
    Names parts;
    for (std::uint32_t i = 0; i < M::PortCount; ++i) {
        if (!M::TypeHasPort(type, i)) continue;
        const TPortFrame* f = frame.BuiltPortFrame(i);
        std::string line = M::PortName(i) + (f && f->isVisible() ? " shown:" : " not shown:");
        if (f)
            for (const QWidget* part : f->findChildren<QWidget*>())
                line += std::string(" ") + part->metaObject()->className() + (part->isVisible() ? "+" : "-");
        parts.push_back(line);
    }
    return parts;
}

struct TypeChangeCase {
    std::int8_t from;
    std::int8_t to;
};

class PortFramesFollowDeviceType : public ::testing::TestWithParam<TypeChangeCase> {};

// A unit on screen builds the frames of its type's ports only; a new device
// type adds the frames of its other ports, on screen with every part they
// show, as a unit of that type from the start shows them.
TEST_P(PortFramesFollowDeviceType, NewTypeAddsItsFramesOnScreen)
{
    const TypeChangeCase c = GetParam();
    QWidget screen;
    screen.resize(700, 300);
    TSlaveFrame changed(&screen);
    changed.SetDeviceType(c.from);
    changed.SetPresent(true);
    TSlaveFrame fresh(&screen);
    fresh.move(340, 0);
    fresh.SetDeviceType(c.to);
    fresh.SetPresent(true);
    screen.show();
    EXPECT_EQ(BuiltFrames(changed), TypePorts({c.from}));
    EXPECT_EQ(BuiltFrames(fresh), TypePorts({c.to}));

    std::vector<std::string> built;
    changed.OnPortFrameBuilt = [&](TSlaveFrame* f, TVarixPort* port) {
        EXPECT_EQ(f, &changed);
        for (std::uint32_t i = 0; i < M::PortCount; ++i)
            if (f->Port(i) == port) built.push_back(M::PortName(i) + (f->BuiltPortFrame(i) ? "" : " missing"));
    };
    changed.SetDeviceType(c.to);
    EXPECT_EQ(BuiltFrames(changed), TypePorts({c.from, c.to}));
    Names added;
    for (std::uint32_t i = 0; i < M::PortCount; ++i)
        if (M::TypeHasPort(c.to, i) && !M::TypeHasPort(c.from, i)) added.push_back(M::PortName(i));
    EXPECT_EQ(built, added);
    EXPECT_EQ(VisibleParts(changed, c.to), VisibleParts(fresh, c.to));
    EXPECT_EQ(ShownState(changed), ShownState(fresh));
}

INSTANTIATE_TEST_SUITE_P(Types, PortFramesFollowDeviceType,
                         ::testing::Values(TypeChangeCase{1, 3}, TypeChangeCase{1, 4}, TypeChangeCase{5, 1},
                                           TypeChangeCase{3, 5}, TypeChangeCase{4, 2}),
                         [](const ::testing::TestParamInfo<TypeChangeCase>& info) {
                             return "Type" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
                         });

// One picture per device type, for a person to look at.
TEST(SlaveFrameWidget, PicturesPerDeviceType)
{
    for (std::int8_t type = 1; type <= 5; ++type) {
        TSlaveFrame frame;
        frame.SetDeviceType(type);
        frame.SetSlaveName("Station");
        frame.SetPresent(true);
        frame.PortByName("DO1")->SetValue(1);
        frame.PortByName("DO2")->SetConfirmed(false);
        frame.PortByName("DI2")->SetValue(1);
        frame.PortByName("DI1")->SetRouted(true);
        frame.PortByName("DI1")->SetLabel("A very long input label that is cut");
        switch (type) {
        case 1:
        case 2:
            frame.PortByName("AI1")->SetValue(1980);
            frame.PortByName("AI2")->SetValue(3500);
            frame.PortByName("AI2")->SetAlarmState(1);
            frame.PortByName("AO1")->SetValue(2000);
            frame.PortByName("AO2")->SetRouted(true);
            break;
        case 3:
            frame.PortByName("DO6")->SetAutomated(true);
            frame.PortByName("DI5")->SetValue(1);
            break;
        case 4:
            frame.PortByName("CI1")->SetValue(1234);
            frame.PortByName("CO1")->SetValue(42);
            frame.PortByName("CO2")->SetAutoMode(true);
            break;
        case 5:
            frame.PortByName("CI1")->SetValue(77);
            break;
        }
        const QImage picture = frame.Picture();
        ASSERT_FALSE(picture.isNull());
        const std::string path =
            testsupport::ArtefactDirectory() + "/slave_frame_type" + std::to_string(type) + ".png";
        EXPECT_TRUE(picture.save(QString::fromStdString(path))) << path;
    }
}
