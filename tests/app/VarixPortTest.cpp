// The port model: value rules per kind, the A/D hysteresis, the scale
// conversions, the order of the change events, and the file and network XML.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/VarixPort.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

namespace {

// Records the names of the port's events in the order they fire.
struct EventLog {
    std::vector<std::string> Events;
    platform::Connection ValueChange, ValueSet;

    void Attach(TVarixPort& port)
    {
        auto rec = [this](const char* name) { return [this, name](TVarixPort*) { Events.push_back(name); }; };
        port.OnAutomatedChange = rec("Automated");
        port.OnRoutedChange = rec("Routed");
        port.OnRouteTextChange = rec("RouteText");
        ValueChange = port.OnValueChange.Connect(rec("ValueChange"));
        ValueSet = port.OnValueSet.Connect(rec("ValueSet"));
        port.OnConfirmedSet = rec("Confirmed");
        port.OnValueReset = rec("ValueReset");
        port.OnEnabledSet = rec("Enabled");
        port.OnADActiveChange = rec("ADActive");
        port.OnScaleChange = rec("Scale");
        port.OnAlarmLimitChange = rec("AlarmLimit");
        port.OnAlarmStateChange = rec("AlarmState");
        port.OnLabelChange = rec("Label");
        port.OnUnitSet = rec("Unit");
        port.OnAutoModeChange = rec("AutoMode");
        port.OnLimitsChange = rec("Limits");
        port.OnReadOnlyChange = rec("ReadOnly");
        port.OnValueClear = rec("ValueClear");
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(Events);
        return taken;
    }
};

using Names = std::vector<std::string>;

std::unique_ptr<TVarixPort> MakePort(std::uint8_t kind, std::uint8_t direction)
{
    auto port = std::make_unique<TVarixPort>();
    ConfigurePortForFrame(*port, kind, direction);
    return port;
}

// An analog input with scale 0..100 and alarms at 25 and 75 (raw 1320, 2640).
std::unique_ptr<TVarixPort> AnalogWithAlarms()
{
    auto port = MakePort(TVarixPort::KindAnalog, TVarixPort::DirectionInput);
    port->SetLowAlarmValue(25);
    port->SetHighAlarmValue(75);
    return port;
}

// The node's text read back as a document; the first top-level element.
struct ReadBack {
    TXMLFile File;
    TXMLNode* Node = nullptr;
    explicit ReadBack(const TXMLNode& written)
    {
        File.LoadFromString(written.strGetAsText());
        Node = File[0u];
    }
};

}  // namespace

TEST(VarixPort, ConstructionDefaults)
{
    TVarixPort port;
    EXPECT_EQ(port.MaxLimit, 20000u);
    EXPECT_EQ(port.MinLimit, 20u);
    EXPECT_TRUE(port.Confirmed);
    EXPECT_TRUE(port.AdditiveCount);
    EXPECT_FALSE(port.Enabled);
    EXPECT_EQ(port.Value, 0u);
    EXPECT_EQ(port.Kind, 0);
}

TEST(VarixPort, CounterAddsUnlessAutoModeOrNotAdditive)
{
    struct Case {
        bool additive, autoMode;
        std::uint32_t start, given, expected;
    };
    const Case cases[] = {
        {true, false, 10, 5, 15},
        {true, true, 10, 5, 5},
        {false, false, 10, 5, 5},
        {true, false, 0xFFFFFFFEu, 5, 3},  // 32-bit wrap
    };
    for (const Case& c : cases) {
        auto port = MakePort(TVarixPort::KindCounter, TVarixPort::DirectionInput);
        port->AdditiveCount = c.additive;
        port->AutoMode = c.autoMode;
        port->Value = c.start;
        EventLog log;
        log.Attach(*port);
        port->SetValue(c.given);
        EXPECT_EQ(port->Value, c.expected) << c.start << "+" << c.given;
        EXPECT_EQ(port->PreviousValue, c.start);
        EXPECT_EQ(log.Take(), (Names{"ValueChange", "ValueSet"}));
    }
}

TEST(VarixPort, UnchangedValueRaisesOnlyValueSet)
{
    auto port = MakePort(TVarixPort::KindDigital, TVarixPort::DirectionOutput);
    port->SetValue(1);
    EventLog log;
    log.Attach(*port);
    port->SetValue(1);
    EXPECT_EQ(log.Take(), (Names{"ValueSet"}));
    EXPECT_FALSE(port->IsValueChanged());
}

TEST(VarixPort, ADStateFollowsRawValueWithHysteresis)
{
    auto port = AnalogWithAlarms();
    EXPECT_DOUBLE_EQ(port->GetLowAlarmRaw(), 1320.0);
    EXPECT_DOUBLE_EQ(port->GetHighAlarmRaw(), 2640.0);

    const std::uint32_t values[] = {1000, 2000, 3000, 2000, 1320, 2640, 1319};
    const int normal[] = {0, 0, 1, 1, 1, 1, 0};
    const int inverted[] = {1, 1, 0, 0, 0, 0, 1};
    for (bool invert : {false, true}) {
        auto p = AnalogWithAlarms();
        p->SetADInverted(invert);
        for (std::size_t i = 0; i < std::size(values); ++i) {
            p->SetValue(values[i]);
            EXPECT_EQ(p->ADState, invert ? inverted[i] : normal[i]) << "step " << i << " invert " << invert;
        }
    }

    // In A/D mode the port's value is its A/D state; the raw value stays.
    port->SetValue(3000);
    port->SetADActive(true);
    EXPECT_EQ(port->GetValue(), 1u);
    EXPECT_EQ(port->Value, 3000u);
    EXPECT_DOUBLE_EQ(port->GetValueInMilliamps(), 25.0 / 4095);
}

TEST(VarixPort, ConversionsAtTheNamedPoints)
{
    auto analog = MakePort(TVarixPort::KindAnalog, TVarixPort::DirectionInput);
    struct Point {
        std::uint32_t raw;
        double converted, milliamps;
    };
    const Point points[] = {
        {500, 0.0, 25.0 / 4095 * 500},
        {660, 0.0, 25.0 / 4095 * 660},
        {1980, 50.0, 25.0 / 4095 * 1980},
        {3300, 100.0, 25.0 / 4095 * 3300},
        {4095, 100.0 / 2640 * 3435, 25.0},
    };
    for (const Point& p : points) {
        analog->SetValue(p.raw);
        EXPECT_NEAR(analog->GetConvertedValue(), p.converted, 1e-9) << p.raw;
        EXPECT_NEAR(analog->GetValueInMilliamps(), p.milliamps, 1e-9) << p.raw;
    }
    analog->SetValue(660);
    EXPECT_NEAR(analog->GetValueInMilliamps(), 4.03, 0.005);
    analog->SetValue(3300);
    EXPECT_NEAR(analog->GetValueInMilliamps(), 20.15, 0.005);

    // Scale 4..20: the minimum at the low point is still 0 exactly there.
    analog->SetMinValue(4);
    analog->SetMaxValue(20);
    analog->SetValue(1980);
    EXPECT_NEAR(analog->GetConvertedValue(), 12.0, 1e-9);

    auto counter = MakePort(TVarixPort::KindCounter, TVarixPort::DirectionInput);
    counter->Value = 7;
    counter->SetInitialValue(3);
    counter->SetUnitCountValue(0.5);
    EXPECT_EQ(counter->GetValue(), 10u);
    EXPECT_DOUBLE_EQ(counter->GetConvertedValue(), 3.5);
    EXPECT_DOUBLE_EQ(counter->GetValueInMilliamps(), 7.0);
    counter->SetUnitCountValue(0);
    EXPECT_DOUBLE_EQ(counter->GetConvertedValue(), 7.0);

    auto digital = MakePort(TVarixPort::KindDigital, TVarixPort::DirectionInput);
    digital->SetValue(1);
    EXPECT_EQ(digital->GetConvertedValue(), 0.0);
    EXPECT_EQ(digital->GetValueInMilliamps(), 0.0);
}

TEST(VarixPort, ScaleWithoutSpanNeverDividesByZero)
{
    auto port = MakePort(TVarixPort::KindAnalog, TVarixPort::DirectionInput);
    port->SetMaxValue(50);
    port->SetMinValue(50);
    port->SetLowAlarmValue(10);
    port->SetHighAlarmValue(90);
    EXPECT_DOUBLE_EQ(port->GetLowAlarmRaw(), 660.0);
    EXPECT_DOUBLE_EQ(port->GetHighAlarmRaw(), 3300.0);
    port->SetValue(2000);
    EXPECT_DOUBLE_EQ(port->GetConvertedValue(), 50.0);
    port->SetValue(3500);
    EXPECT_EQ(port->ADState, 1);

    // Raw points and full scale of 0 (a port never set up as analog).
    TVarixPort bare;
    bare.Kind = TVarixPort::KindAnalog;
    bare.Value = 100;
    EXPECT_TRUE(std::isfinite(bare.GetConvertedValue()));
    EXPECT_EQ(bare.GetValueInMilliamps(), 0.0);
}

TEST(VarixPort, EventOrderOfTheSetters)
{
    auto port = AnalogWithAlarms();
    EventLog log;
    log.Attach(*port);

    port->SetRouted(true);
    port->SetRouteText("Source -> Target");
    log.Take();
    port->SetRouted(false);
    EXPECT_EQ(log.Take(), (Names{"RouteText", "Routed"}));
    EXPECT_EQ(port->RouteText, "");

    port->SetAlarmState(3);
    log.Take();
    port->SetADActive(true);
    EXPECT_EQ(log.Take(), (Names{"AlarmState", "ADActive"}));
    EXPECT_EQ(port->AlarmState, 0);
    port->SetADActive(true);
    EXPECT_EQ(log.Take(), Names{});

    port->Value = 2000;
    port->SetMaxLimit(6);
    EXPECT_EQ(port->Value, 6u);
    port->SetMinLimit(8);
    EXPECT_EQ(port->Value, 8u);
    port->SetMinLimit(8);
    EXPECT_EQ(log.Take(), (Names{"Limits", "Limits"}));

    port->SetUnit(port->Unit);
    port->SetLabel(port->Label);
    port->SetMaxValue(port->MaxValue);
    port->SetHighAlarmValue(port->HighAlarmValue);
    port->SetAutomated(false);
    EXPECT_EQ(log.Take(), Names{});

    port->SetMaxValue(200);
    port->SetLowAlarmValue(1);
    port->SetInitialValue(4);
    port->SetInitialValue(4);
    port->SetConfirmed(true);
    port->SetEnabled(true);
    port->ResetValue();
    port->ClearValue();
    port->SetReadOnly(true);
    port->SetAutoMode(true);
    port->SetAutomated(true);
    EXPECT_EQ(log.Take(), (Names{"Scale", "AlarmLimit", "ValueChange", "Confirmed", "Enabled", "ValueReset",
                                 "ValueClear", "ReadOnly", "AutoMode", "Automated"}));

    // A new scale never moves the raw value.
    port->SetValue(3000);
    port->SetMaxValue(10);
    port->SetMinValue(5);
    EXPECT_EQ(port->Value, 3000u);

    // SetRawValue keeps the previous value but raises nothing.
    log.Take();
    port->SetRawValue(77);
    EXPECT_EQ(port->PreviousValue, 3000u);
    EXPECT_EQ(port->Value, 77u);
    EXPECT_EQ(log.Take(), Names{});
}

TEST(VarixPort, NamesAndFreedom)
{
    TVarixPort port;
    port.ID = "00ABCDEF1234";
    port.SlaveName = "Station";
    port.Label = "Pump";
    EXPECT_EQ(port.GetSlaveID(), "00ABCDEF");
    EXPECT_EQ(port.GetFullName(), "Station->Pump");
    port.ExtName = "Second";
    EXPECT_EQ(port.GetFullName(), "Station->Second->Pump");
    port.ADActive = true;
    EXPECT_EQ(port.GetFullName(), "Station->Second->Pump [A/D]");

    struct Case {
        std::uint8_t direction;
        bool routed, automated, free;
    };
    const Case cases[] = {
        {TVarixPort::DirectionInput, true, false, true},   {TVarixPort::DirectionInput, false, true, false},
        {TVarixPort::DirectionOutput, true, false, false}, {TVarixPort::DirectionOutput, false, true, false},
        {TVarixPort::DirectionOutput, false, false, true},
    };
    for (const Case& c : cases) {
        TVarixPort p;
        p.Direction = c.direction;
        p.Routed = c.routed;
        p.Automated = c.automated;
        EXPECT_EQ(p.IsFree(), c.free) << int(c.direction) << c.routed << c.automated;
        EXPECT_EQ(p.IsNotRouted(), !c.routed);
    }
}

TEST(VarixPort, FileFormAttributesInOrder)
{
    auto port = AnalogWithAlarms();
    port->SetLabel("Tank level");
    port->SetUnitCountValue(0.00001);
    port->SetMaxValue(1.5e20);
    TXMLNode node;
    node.Name = "AI1";
    port->WriteXML(&node);
    const std::vector<std::string> expected = {"LABEL",         "VALUE",          "UNIT",        "UNIT_COUNT_VALUE",
                                               "MAX_VALUE",     "MIN_VALUE",      "HIGH_ALARM_VALUE",
                                               "LOW_ALARM_VALUE", "AD_ACTIVE",    "AD_INVERTED", "ADDITIVE_COUNT",
                                               "AUTO_MODE",     "EXT_NAME",       "SLAVE_NAME",  "INITIAL_VALUE",
                                               "AUTOMATED"};
    ASSERT_EQ(node.u32GetAttributeCount(), expected.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(node.GetAttributeAt(i)->Name, expected[i]);
    // Reals are written without an exponent.
    EXPECT_EQ(node.strGetAttributeValue("UNIT_COUNT_VALUE", ""), "0.00001");
    EXPECT_EQ(node.strGetAttributeValue("MAX_VALUE", ""), "150000000000000000000");
    EXPECT_EQ(node.strGetAttributeValue("HIGH_ALARM_VALUE", ""), "75");
    EXPECT_EQ(PortFloatToText(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(PortFloatToText(-2.5), "-2.5");
    EXPECT_EQ(PortFloatToText(std::numeric_limits<double>::quiet_NaN()), "0");
}

// Each kind of port survives a file and a network round trip through text,
// read into a fresh port and read again into the same port (as a mirror reads
// every update): the second read changes nothing.
TEST(VarixPort, XmlRoundTripForEveryKind)
{
    struct Case {
        const char* name;
        std::uint8_t kind, direction;
        std::function<void(TVarixPort&)> setup;
    };
    const Case cases[] = {
        {"digital output", TVarixPort::KindDigital, TVarixPort::DirectionOutput,
         [](TVarixPort& p) {
             p.SetValue(1);
             p.SetAutomated(true);
         }},
        {"digital input", TVarixPort::KindDigital, TVarixPort::DirectionInput, [](TVarixPort& p) { p.SetValue(1); }},
        {"analog output", TVarixPort::KindAnalog, TVarixPort::DirectionOutput,
         [](TVarixPort& p) {
             p.SetMinValue(4);
             p.SetMaxValue(20);
             p.SetValue(1980);
         }},
        {"analog input", TVarixPort::KindAnalog, TVarixPort::DirectionInput,
         [](TVarixPort& p) {
             p.SetLowAlarmValue(12.5);
             p.SetHighAlarmValue(87.25);
             p.SetValue(2500);
         }},
        {"analog input in A/D mode", TVarixPort::KindAnalog, TVarixPort::DirectionInput,
         [](TVarixPort& p) {
             p.SetLowAlarmValue(25);
             p.SetHighAlarmValue(75);
             p.SetADInverted(true);
             p.SetValue(3000);
             p.SetADActive(true);
         }},
        {"counter input with initial value", TVarixPort::KindCounter, TVarixPort::DirectionInput,
         [](TVarixPort& p) {
             p.SetInitialValue(1000);
             p.SetValue(234);
             p.SetUnitCountValue(0.25);
             p.SetUnit("l");
         }},
        {"counter output in auto mode", TVarixPort::KindCounter, TVarixPort::DirectionOutput,
         [](TVarixPort& p) {
             p.AdditiveCount = false;
             p.SetAutoMode(true);
             p.SetValue(62835);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto original = MakePort(c.kind, c.direction);
        original->SetLabel(std::string("Label of ") + c.name);
        original->SlaveName = "Station";
        original->ExtName = "Extension 1";
        original->ID = "00ABCDEF0A1B";
        original->SetRouted(true);
        c.setup(*original);

        for (bool network : {false, true}) {
            SCOPED_TRACE(network ? "network form" : "file form");
            TXMLNode written;
            written.Name = "PORT";
            if (network)
                original->WriteNetXML(&written);
            else
                original->WriteXML(&written);
            ReadBack back(written);
            ASSERT_NE(back.Node, nullptr);

            auto copy = MakePort(c.kind, c.direction);
            if (c.direction == TVarixPort::DirectionOutput && c.kind == TVarixPort::KindCounter)
                copy->AdditiveCount = false;
            for (int pass = 0; pass < 2; ++pass) {
                if (network)
                    copy->ReadNetXML(back.Node);
                else
                    copy->ReadXML(back.Node);
                EXPECT_EQ(copy->GetValue(), original->GetValue()) << "pass " << pass;
                EXPECT_EQ(copy->Value, c.kind == TVarixPort::KindAnalog && original->ADActive ? 0u : original->Value)
                    << "pass " << pass;
                EXPECT_EQ(copy->InitialValue, original->InitialValue);
                EXPECT_EQ(copy->ADState, original->ADState);
            }
            EXPECT_EQ(copy->Label, original->Label);
            EXPECT_EQ(copy->Unit, original->Unit);
            EXPECT_EQ(copy->UnitCountValue, original->UnitCountValue);
            EXPECT_EQ(copy->MaxValue, original->MaxValue);
            EXPECT_EQ(copy->MinValue, original->MinValue);
            EXPECT_EQ(copy->HighAlarmValue, original->HighAlarmValue);
            EXPECT_EQ(copy->LowAlarmValue, original->LowAlarmValue);
            EXPECT_EQ(copy->ADActive, original->ADActive);
            EXPECT_EQ(copy->ADInverted, original->ADInverted);
            EXPECT_EQ(copy->AdditiveCount, original->AdditiveCount);
            EXPECT_EQ(copy->AutoMode, original->AutoMode);
            EXPECT_EQ(copy->Automated, original->Automated);
            EXPECT_EQ(copy->SlaveName, original->SlaveName);
            EXPECT_EQ(copy->ExtName, original->ExtName);
            EXPECT_EQ(copy->ID, network ? original->ID : std::string());
            EXPECT_EQ(copy->Routed, network);
        }
    }
}

// A counter node as files hold it: VALUE is the counted value plus the
// initial value. Reading it gives the same GetValue, also into a port that
// already counts (a mirror's port on its next update).
TEST(VarixPort, StoredCounterValueIsAssignedLessItsInitialValue)
{
    TXMLNode node;
    node.AddAttribute("LABEL", "Meter");
    node.AddAttribute("VALUE", "1234");
    node.AddAttribute("INITIAL_VALUE", "1000");
    node.AddAttribute("ADDITIVE_COUNT", "1");
    auto port = MakePort(TVarixPort::KindCounter, TVarixPort::DirectionInput);
    port->Value = 50;
    EventLog log;
    log.Attach(*port);
    port->ReadXML(&node);
    EXPECT_EQ(port->Value, 234u);
    EXPECT_EQ(port->InitialValue, 1000u);
    EXPECT_EQ(port->GetValue(), 1234u);
    EXPECT_TRUE(port->AdditiveCount);
    const Names events = log.Take();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), "ValueSet");

    // A counter value above the signed 32-bit range reads back whole.
    TXMLNode big;
    big.AddAttribute("VALUE", "4000000000");
    port->ReadXML(&big);
    EXPECT_EQ(port->GetValue(), 4000000000u);
}

TEST(VarixPort, MissingOrMalformedNumbersGiveDefaults)
{
    TXMLNode node;
    node.AddAttribute("LABEL", "Odd");
    node.AddAttribute("VALUE", "twelve");
    node.AddAttribute("MAX_VALUE", "lots");
    node.AddAttribute("UNIT_COUNT_VALUE", "");
    node.AddAttribute("AD_ACTIVE", "yes");
    node.AddAttribute("INITIAL_VALUE", "-");
    // HIGH_ALARM_VALUE and LOW_ALARM_VALUE missing.
    auto port = AnalogWithAlarms();
    port->SetValue(2000);
    EXPECT_NO_THROW(port->ReadXML(&node));
    EXPECT_EQ(port->Label, "Odd");
    EXPECT_EQ(port->Value, 0u);
    EXPECT_EQ(port->MaxValue, 100.0);
    EXPECT_EQ(port->UnitCountValue, 0.0);
    EXPECT_FALSE(port->ADActive);
    EXPECT_EQ(port->InitialValue, 0u);
    EXPECT_EQ(port->HighAlarmValue, 75.0);
    EXPECT_EQ(port->LowAlarmValue, 25.0);

    // Reals with a capital E read as 0; with a comma as separator they read.
    TXMLNode reals;
    reals.AddAttribute("MAX_VALUE", "1.5E3");
    reals.AddAttribute("MIN_VALUE", "2,5");
    port->ReadXML(&reals);
    EXPECT_EQ(port->MaxValue, 0.0);
    EXPECT_EQ(port->MinValue, 2.5);

    EXPECT_NO_THROW(port->ReadXML(nullptr));
    EXPECT_NO_THROW(port->ReadNetXML(nullptr));
}

// What a mirror sends for an output reaches its owner's port only as value
// and automatic mode; its ID, label, routed flag and scale stay.
TEST(VarixPort, NetworkOutputUpdateAppliesOnlyValueAndAutoMode)
{
    auto mirror = MakePort(TVarixPort::KindCounter, TVarixPort::DirectionOutput);
    mirror->AdditiveCount = false;
    mirror->ID = "AAAAAAAA0001";
    mirror->SetLabel("Changed by mirror");
    mirror->SetRouted(true);
    mirror->SetUnitCountValue(9);
    mirror->SetAutoMode(true);
    mirror->SetValue(25);
    TXMLNode node;
    mirror->WriteNetXML(&node);

    auto owner = MakePort(TVarixPort::KindCounter, TVarixPort::DirectionOutput);
    owner->AdditiveCount = false;
    owner->ID = "BBBBBBBB0002";
    owner->SetLabel("Owner's label");
    owner->SetValue(7);
    owner->ReadNetOutputXML(&node);
    EXPECT_EQ(owner->GetValue(), 25u);
    EXPECT_TRUE(owner->AutoMode);
    EXPECT_EQ(owner->ID, "BBBBBBBB0002");
    EXPECT_EQ(owner->Label, "Owner's label");
    EXPECT_FALSE(owner->Routed);
    EXPECT_EQ(owner->UnitCountValue, 1.0);

    auto input = MakePort(TVarixPort::KindDigital, TVarixPort::DirectionInput);
    TXMLNode on;
    on.AddAttribute("VALUE", "1");
    input->ReadNetOutputXML(&on);
    EXPECT_EQ(input->GetValue(), 0u);
}

// A port in A/D mode stores its A/D state as VALUE. Reading it back never
// turns the state into a raw value: the raw value stays, and the stored state
// is the port's A/D state again, so a mirror's A/D input follows its owner's
// on every update.
TEST(VarixPort, StoredADStateIsReadBackAsTheState)
{
    auto owner = AnalogWithAlarms();
    owner->SetADActive(true);
    auto mirror = AnalogWithAlarms();
    mirror->SetADActive(true);
    mirror->SetValue(2000);  // a raw value of its own, between the alarm limits
    EventLog log;
    log.Attach(*mirror);

    struct Step {
        std::uint32_t ownerRaw;
        std::uint8_t state;
        Names events;
    };
    const Step steps[] = {
        {3000, 1, {"ValueChange", "ValueSet"}},
        {2000, 1, {"ValueSet"}},  // hysteresis: still on, nothing changed
        {1000, 0, {"ValueChange", "ValueSet"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ownerRaw);
        owner->SetValue(s.ownerRaw);
        TXMLNode written;
        written.Name = "AI1";
        owner->WriteNetXML(&written);
        EXPECT_EQ(written.strGetAttributeValue("VALUE", ""), std::to_string(s.state));
        ReadBack back(written);
        ASSERT_NE(back.Node, nullptr);
        log.Take();
        mirror->ReadNetXML(back.Node);
        EXPECT_EQ(mirror->ADState, s.state);
        EXPECT_EQ(mirror->GetValue(), s.state);
        EXPECT_EQ(mirror->Value, 2000u);
        const Names events = log.Take();
        Names valueEvents;
        for (const std::string& e : events)
            if (e == "ValueChange" || e == "ValueSet") valueEvents.push_back(e);
        EXPECT_EQ(valueEvents, s.events);
    }

    // The next raw value from the slave derives the state from the raw value.
    mirror->SetValue(500);
    EXPECT_EQ(mirror->ADState, 0);
    EXPECT_EQ(mirror->Value, 500u);
}
