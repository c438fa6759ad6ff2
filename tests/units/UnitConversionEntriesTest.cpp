// The unit conversion editor's page logic on a slave frame's ports: the
// checks in their order with their messages, what a passing apply writes,
// the initial value's range, the value bar points and the page layouts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/SlaveFrameModel.h"
#include "app/VarixPort.h"
#include "support/ScriptedDialogs.h"
#include "tools/UnitConversionEntries.h"

using PI = TSlaveFrameModel::PortIndex;

namespace {

// Entries that pass every check.
TUnitConversionEntries ValidEntries()
{
    TUnitConversionEntries e;
    for (auto& ao : e.AO) ao = {"%", "0", "100", "", "", false, false};
    for (auto& ai : e.AI) ai = {"%", "0", "100", "20", "80", false, false};
    for (auto& co : e.CO) co = {"Tick", "1.00", "0", false, false};
    for (auto& ci : e.CI) ci = {"Tick", "1.00", "0", false, true};
    return e;
}

// What the checks look at, for comparing ports before and after.
std::string PortState(const TSlaveFrameModel& frame)
{
    std::string s;
    for (std::uint32_t i = PI::AO1; i < PI::PortCount; ++i) {
        const TVarixPort* p = frame.Port(i);
        s += p->Unit + "|" + PortFloatToText(p->MinValue) + "|" + PortFloatToText(p->MaxValue) + "|" +
             PortFloatToText(p->LowAlarmValue) + "|" + PortFloatToText(p->HighAlarmValue) + "|" +
             PortFloatToText(p->UnitCountValue) + "|" + std::to_string(p->InitialValue) + "|" +
             std::to_string(p->ADActive) + std::to_string(p->ADInverted) + std::to_string(p->AutoMode) +
             std::to_string(p->AdditiveCount) + ";";
    }
    return s;
}

struct CheckCase {
    std::string name;
    std::function<void(TUnitConversionEntries&)> change;
    std::string message;  // empty: the apply passes
};

std::string CaseName(const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; }
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class ApplyChecksTest : public ::testing::TestWithParam<CheckCase> {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    // Applies the entries to a fresh frame of the device type: a failing
    // check shows its message and leaves every port as it was.
    void Expect(std::int8_t deviceType, bool analog)
    {
        TSlaveFrameModel frame;
        frame.SetDeviceType(deviceType);
        TUnitConversionEntries entries = ValidEntries();
        GetParam().change(entries);
        const std::string before = PortState(frame);
        const bool passed = analog ? ApplyAnalogEntries(entries, frame) : ApplyCounterEntries(entries, frame);
        const std::vector<std::string> errors = testsupport::Dialogs().Texts("error");
        if (GetParam().message.empty()) {
            EXPECT_TRUE(passed);
            EXPECT_TRUE(errors.empty()) << errors.front();
        } else {
            EXPECT_FALSE(passed);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors.front(), GetParam().message);
            EXPECT_EQ(PortState(frame), before);
        }
    }
};

using AnalogChecksTest = ApplyChecksTest;
using CounterChecksTest = ApplyChecksTest;

TEST_P(AnalogChecksTest, FirstFailingCheckShowsItsMessage) { Expect(1, true); }
TEST_P(CounterChecksTest, FirstFailingCheckShowsItsMessage) { Expect(4, false); }

using E = TUnitConversionEntries;

INSTANTIATE_TEST_SUITE_P(
    UnitConversion, AnalogChecksTest,
    ::testing::Values(
        CheckCase{"AllValid", [](E&) {}, ""},
        CheckCase{"OutputsAtTheirLimits", [](E& e) { e.AO[0].Min = "99998"; e.AO[0].Max = "99999"; }, ""},
        CheckCase{"LowAlarmEqualToMin", [](E& e) { e.AI[1].LowAlarm = "0"; }, ""},
        CheckCase{"CommaAsSeparator", [](E& e) { e.AI[0].HighAlarm = "80,5"; }, ""},
        CheckCase{"AO1MinUnreadable", [](E& e) { e.AO[0].Min = "x"; }, "Invalid Min Value in Analog Output 1"},
        CheckCase{"AO1MaxUnreadable", [](E& e) { e.AO[0].Max = ""; }, "Invalid Max Value in Analog Output 1"},
        CheckCase{"AO2MinUnreadable", [](E& e) { e.AO[1].Min = "1.2.3"; }, "Invalid Min Value in Analog Output 2"},
        CheckCase{"AO2MaxUnreadable", [](E& e) { e.AO[1].Max = "ten"; }, "Invalid Max Value in Analog Output 2"},
        // Every field is read before any value is compared.
        CheckCase{"UnreadableBeforeOutOfRange", [](E& e) { e.AO[0].Min = "99999"; e.AO[1].Max = "?"; },
                  "Invalid Max Value in Analog Output 2"},
        CheckCase{"AO1MinAbove99998", [](E& e) { e.AO[0].Min = "99998.5"; e.AO[0].Max = "99999"; },
                  "Min Value cannot be more than 99998 in Analog Output 1"},
        CheckCase{"AO1MaxAbove99999", [](E& e) { e.AO[0].Max = "100000"; },
                  "Max Value cannot be more than 99999 in Analog Output 1"},
        CheckCase{"AO2MinAbove99998", [](E& e) { e.AO[1].Min = "99999"; },
                  "Min Value cannot be more than 99998 in Analog Output 2"},
        CheckCase{"AO2MaxAbove99999", [](E& e) { e.AO[1].Max = "99999.01"; },
                  "Max Value cannot be more than 99999 in Analog Output 2"},
        CheckCase{"AO1MaxEqualToMin", [](E& e) { e.AO[0].Min = "5"; e.AO[0].Max = "5"; },
                  "Max Value cannot be same or less than Min Value in Analog Output 1"},
        CheckCase{"AO2MinAboveMax", [](E& e) { e.AO[1].Min = "50"; e.AO[1].Max = "-50"; },
                  "Max Value cannot be same or less than Min Value in Analog Output 2"},
        CheckCase{"AI1MinUnreadable", [](E& e) { e.AI[0].Min = "a"; }, "Invalid Min Value in Analog Input 1"},
        CheckCase{"AI1MaxUnreadable", [](E& e) { e.AI[0].Max = "a"; }, "Invalid Max Value in Analog Input 1"},
        CheckCase{"AI1LowAlarmUnreadable", [](E& e) { e.AI[0].LowAlarm = "a"; },
                  "Invalid Low Alarm Value in Analog Input 1"},
        CheckCase{"AI1HighAlarmUnreadable", [](E& e) { e.AI[0].HighAlarm = "a"; },
                  "Invalid High Alarm Value in Analog Input 1"},
        CheckCase{"AI2MinUnreadable", [](E& e) { e.AI[1].Min = "a"; }, "Invalid Min Value in Analog Input 2"},
        CheckCase{"AI2MaxUnreadable", [](E& e) { e.AI[1].Max = "a"; }, "Invalid Max Value in Analog Input 2"},
        CheckCase{"AI2LowAlarmUnreadable", [](E& e) { e.AI[1].LowAlarm = "a"; },
                  "Invalid Low Alarm Value in Analog Intput 2"},
        CheckCase{"AI2HighAlarmUnreadable", [](E& e) { e.AI[1].HighAlarm = "a"; },
                  "Invalid High Alarm Value in Analog Input 2"},
        CheckCase{"AI1MinAbove99999", [](E& e) { e.AI[0].Min = "99999.5"; },
                  "Min Value cannot be more than 99999 in Analog Input 1"},
        // 99999 itself is no minimum above the limit: the next check refuses it.
        CheckCase{"AI1MinAt99999", [](E& e) { e.AI[0].Min = "99999"; e.AI[0].Max = "99999"; },
                  "Max Value cannot be same or less than Min Value in Analog Input 1"},
        CheckCase{"AI1MaxAbove99999", [](E& e) { e.AI[0].Max = "100000"; },
                  "Max Value cannot be more than 99999 in Analog Input 1"},
        CheckCase{"AI2MinAbove99999", [](E& e) { e.AI[1].Min = "100000"; },
                  "Min Value cannot be more than 99999 in Analog Input 2"},
        CheckCase{"AI2MaxAbove99999", [](E& e) { e.AI[1].Max = "100000"; },
                  "Value cannot be more than 99999 in Analog Input 2"},
        CheckCase{"AI1MaxEqualToMin", [](E& e) { e.AI[0].Max = "0"; },
                  "Max Value cannot be same or less than Min Value in Analog Input 1"},
        CheckCase{"AI2MaxBelowMin", [](E& e) { e.AI[1].Max = "-1"; },
                  "Max Value cannot be same or less than Min Value in Analog Input 2"},
        CheckCase{"AI1LowAlarmAbove99999", [](E& e) { e.AI[0].LowAlarm = "100000"; },
                  "Low Alarm Value cannot be more than 99999 in Analog Input 1"},
        CheckCase{"AI1LowAlarmAt99999", [](E& e) { e.AI[0].LowAlarm = "99999"; e.AI[0].HighAlarm = "50"; },
                  "High Alarm Value cannot be same or less than Low Alarm Value in Analog Input 1"},
        CheckCase{"AI2LowAlarmAbove99999", [](E& e) { e.AI[1].LowAlarm = "99999.9"; },
                  "Low Alarm Value cannot be more than 99999 in Analog Input 2"},
        CheckCase{"AI1HighAlarmAbove99999", [](E& e) { e.AI[0].HighAlarm = "100000"; },
                  "High Alarm Value cannot be more than 99999 in Analog Input 1"},
        CheckCase{"AI2HighAlarmAbove99999", [](E& e) { e.AI[1].HighAlarm = "100000"; },
                  "High Alarm Value cannot be more than 99999 in Analog Input 2"},
        CheckCase{"AI1LowAlarmBelowMin", [](E& e) { e.AI[0].LowAlarm = "-0.5"; },
                  "Low Alarm Value cannot be less than Min Value in Analog Input 1"},
        CheckCase{"AI2LowAlarmBelowMin", [](E& e) { e.AI[1].Min = "10"; e.AI[1].LowAlarm = "9"; },
                  "Low Alarm Value cannot be less than Min Value in Analog Input 2"},
        CheckCase{"AI1HighAlarmAboveMax", [](E& e) { e.AI[0].HighAlarm = "100.1"; },
                  "High Alarm Value cannot be more than Max Value in Analog Input 1"},
        CheckCase{"AI2HighAlarmAboveMax", [](E& e) { e.AI[1].HighAlarm = "101"; },
                  "High Alarm Value cannot be more than Max Value in Analog Input 2"},
        CheckCase{"AI1HighAlarmEqualToLow", [](E& e) { e.AI[0].HighAlarm = "20"; },
                  "High Alarm Value cannot be same or less than Low Alarm Value in Analog Input 1"},
        CheckCase{"AI2HighAlarmBelowLow", [](E& e) { e.AI[1].HighAlarm = "19"; },
                  "High Alarm Value cannot be same or less than Low Alarm Value in Analog Input 2"},
        CheckCase{"AO1UnitEmpty", [](E& e) { e.AO[0].Unit = ""; },
                  "Invalid Unit Value in Analog Output 1! Unit Value must be 1 - 5 characters in length."},
        CheckCase{"AO2UnitTooLong", [](E& e) { e.AO[1].Unit = "Volts"; e.AO[1].Unit += "!"; },
                  "Invalid Unit in Analog Output 2! Unit Value must be 1 - 5 characters in length."},
        // A unit edit that A/D mode disables is checked all the same.
        CheckCase{"AI1UnitEmptyInADMode", [](E& e) { e.AI[0].Unit = ""; e.AI[0].AD = true; },
                  "Invalid Unit in Analog Input 1! Unit Value must be 1 - 5 characters in length."},
        CheckCase{"AI2UnitTooLong", [](E& e) { e.AI[1].Unit = "123456"; },
                  "Invalid Unit in Analog Input 2! Unit Value must be 1 - 5 characters in length."}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    UnitConversion, CounterChecksTest,
    ::testing::Values(
        CheckCase{"AllValid", [](E&) {}, ""},
        CheckCase{"LowestInitialValue", [](E& e) { e.CI[0].InitialValue = "-2147483648"; }, ""},
        CheckCase{"HighestInitialValue", [](E& e) { e.CI[1].InitialValue = "4294967295"; }, ""},
        CheckCase{"CO1UnitCountUnreadable", [](E& e) { e.CO[0].UnitCount = "x"; },
                  "Invalid Unit Value in Counter Output 1"},
        CheckCase{"CO2UnitCountUnreadable", [](E& e) { e.CO[1].UnitCount = ""; },
                  "Invalid Unit Value in Counter Output 2"},
        CheckCase{"CI1UnitCountUnreadable", [](E& e) { e.CI[0].UnitCount = "1..0"; },
                  "Invalid Unit Value in Counter Input 1"},
        CheckCase{"CI1InitialValueNotInteger", [](E& e) { e.CI[0].InitialValue = "1.5"; },
                  "Invalid Initial Value in Counter Input 1"},
        CheckCase{"CI1InitialValueBelowRange", [](E& e) { e.CI[0].InitialValue = "-2147483649"; },
                  "Invalid Initial Value in Counter Input 1"},
        CheckCase{"CI2UnitCountUnreadable", [](E& e) { e.CI[1].UnitCount = "one"; },
                  "Invalid Unit Value in Counter Input 2"},
        CheckCase{"CI2InitialValueAboveRange", [](E& e) { e.CI[1].InitialValue = "4294967296"; },
                  "Invalid Initial Value in Counter Input 2"},
        CheckCase{"CI2InitialValueEmpty", [](E& e) { e.CI[1].InitialValue = ""; },
                  "Invalid Initial Value in Counter Input 2"},
        CheckCase{"CO1UnitEmpty", [](E& e) { e.CO[0].Unit = ""; },
                  "Invalid Value in Counter Output 1! Unit Value must be 1 - 5 characters in length."},
        CheckCase{"CO2UnitTooLong", [](E& e) { e.CO[1].Unit = "Pulses"; },
                  "Invalid Unit in Counter Output 2! Unit Value must be 1 - 5 characters in length."},
        CheckCase{"CI1UnitEmpty", [](E& e) { e.CI[0].Unit = ""; },
                  "Invalid Unit in Counter Input 1! Unit Value must be 1 - 5 characters in length."},
        CheckCase{"CI2UnitTooLong", [](E& e) { e.CI[1].Unit = "litres"; },
                  "Invalid Unit in Counter Input 2! Unit Value must be 1 - 5 characters in length."},
        // The numbers are checked before any unit.
        CheckCase{"NumbersBeforeUnits", [](E& e) { e.CO[0].Unit = ""; e.CI[1].InitialValue = "x"; },
                  "Invalid Initial Value in Counter Input 2"}),
    CaseName);

// ---------------------------------------------------------------- writing

class UnitConversionApplyTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    TSlaveFrameModel frame;
};

TEST_F(UnitConversionApplyTest, AnalogApplyWritesScaleUnitsAndModes)
{
    frame.SetDeviceType(1);
    TUnitConversionEntries e = ValidEntries();
    e.AO[1] = {"bar", "-1.5", "10", "", "", false, false};
    e.AI[0] = {"degC", "-40", "125", "-10.25", "90", true, true};
    ASSERT_TRUE(ApplyAnalogEntries(e, frame));
    const TVarixPort* ao2 = frame.Port(PI::AO2);
    EXPECT_EQ(ao2->Unit, "bar");
    EXPECT_DOUBLE_EQ(ao2->MinValue, -1.5);
    EXPECT_DOUBLE_EQ(ao2->MaxValue, 10.0);
    const TVarixPort* ai1 = frame.Port(PI::AI1);
    EXPECT_EQ(ai1->Unit, "degC");
    EXPECT_DOUBLE_EQ(ai1->MinValue, -40.0);
    EXPECT_DOUBLE_EQ(ai1->MaxValue, 125.0);
    EXPECT_DOUBLE_EQ(ai1->LowAlarmValue, -10.25);
    EXPECT_DOUBLE_EQ(ai1->HighAlarmValue, 90.0);
    EXPECT_TRUE(ai1->ADActive);
    EXPECT_TRUE(ai1->ADInverted);
    // The analog apply leaves the counters alone.
    EXPECT_EQ(frame.Port(PI::CI1)->Unit, "Tick");
}

TEST_F(UnitConversionApplyTest, RoutedInputKeepsItsADModeButTakesTheRest)
{
    frame.SetDeviceType(2);
    TVarixPort* ai2 = frame.Port(PI::AI2);
    ai2->SetRouted(true);
    TUnitConversionEntries e = ValidEntries();
    e.AI[1].AD = true;
    e.AI[1].Unit = "mbar";
    EXPECT_TRUE(ApplyAnalogEntries(e, frame));
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"Analog Input 2 is currently routed and therefore AD-conversion cannot be changed."});
    EXPECT_FALSE(ai2->ADActive);
    EXPECT_FALSE(e.AI[1].AD);
    EXPECT_EQ(ai2->Unit, "mbar");
}

TEST_F(UnitConversionApplyTest, CounterApplyWritesEveryCounterPort)
{
    // Device type 5 shows only CI1; all four counters are written all the same.
    frame.SetDeviceType(5);
    TUnitConversionEntries e = ValidEntries();
    e.CO[1] = {"Hz", "1.00", "", true, false};
    e.CI[0] = {"m3", "0.25", "-1", false, false};
    e.CI[1] = {"kWh", "2.5", "4294967295", false, true};
    ASSERT_TRUE(ApplyCounterEntries(e, frame));
    EXPECT_TRUE(frame.Port(PI::CO2)->AutoMode);
    EXPECT_EQ(frame.Port(PI::CO2)->Unit, "Hz");
    EXPECT_EQ(frame.Port(PI::CI1)->Unit, "m3");
    EXPECT_DOUBLE_EQ(frame.Port(PI::CI1)->UnitCountValue, 0.25);
    EXPECT_FALSE(frame.Port(PI::CI1)->AdditiveCount);
    // Minus one is kept as its unsigned 32-bit equivalent, and shown so.
    EXPECT_EQ(frame.Port(PI::CI1)->InitialValue, 4294967295u);
    EXPECT_EQ(ReadPortEntries(frame).CI[0].InitialValue, "4294967295");
    EXPECT_EQ(frame.Port(PI::CI2)->InitialValue, 4294967295u);
    EXPECT_TRUE(frame.Port(PI::CI2)->AdditiveCount);
}

TEST_F(UnitConversionApplyTest, FillShowsThePortsAsTheEditsHoldThem)
{
    frame.SetDeviceType(4);
    frame.Port(PI::CI2)->SetUnitCountValue(0.125);
    frame.Port(PI::AI1)->SetMinValue(-0.1);
    frame.Port(PI::AI1)->SetMaxValue(1e-3);
    frame.Port(PI::CO1)->SetUnitCountValue(1234.5);
    const TUnitConversionEntries e = ReadPortEntries(frame);
    // Unit counts with two decimals: the next Use writes the rounded value.
    EXPECT_EQ(e.CI[1].UnitCount, "0.13");
    EXPECT_EQ(e.CO[0].UnitCount, "1234.50");
    EXPECT_EQ(e.AI[0].Min, "-0.1");
    EXPECT_EQ(e.AI[0].Max, "0.001");
    EXPECT_EQ(e.AI[1].HighAlarm, "100");
    TUnitConversionEntries again = e;
    ASSERT_TRUE(ApplyCounterEntries(again, frame));
    EXPECT_DOUBLE_EQ(frame.Port(PI::CI2)->UnitCountValue, 0.13);
}

TEST(UnitConversionValueBar, PointsInHundredthsOfTheSpanTruncated)
{
    TVarixPort port;
    ConfigurePortForFrame(port, TVarixPort::KindAnalog, TVarixPort::DirectionInput);
    struct Case {
        double min, max, low, high;
        int lowPoint, highPoint;
    };
    const Case cases[] = {{0, 3, 1, 2, 33, 66}, {0, 100, 20, 80, 20, 80}, {-50, 50, -49.99, 49.99, 0, 99},
                          {10, 20, 10, 20, 0, 100}};
    for (const Case& c : cases) {
        port.SetMinValue(c.min);
        port.SetMaxValue(c.max);
        port.SetLowAlarmValue(c.low);
        port.SetHighAlarmValue(c.high);
        const auto points = ValueBarPoints(port);
        ASSERT_TRUE(points.has_value()) << c.max;
        EXPECT_EQ(points->Low, c.lowPoint) << c.min << ".." << c.max;
        EXPECT_EQ(points->High, c.highPoint) << c.min << ".." << c.max;
    }
    // A stored scale without span gives the bar no points and the port its
    // minimum as converted value, whatever the raw value.
    port.SetMinValue(7.5);
    port.SetMaxValue(7.5);
    EXPECT_FALSE(ValueBarPoints(port).has_value());
    for (std::uint32_t raw : {0u, 660u, 2000u, 4095u}) {
        port.SetValue(raw);
        EXPECT_DOUBLE_EQ(port.GetConvertedValue(), 7.5) << raw;
    }
}

struct LayoutCase {
    std::int8_t type;
    bool visible, analog, counterOutputs, ci1, ci2;
    int height, useLeft, useTop, closeLeft, closeTop, ci1Top;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << "device type " << int(c.type); }

class UnitConversionLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(UnitConversionLayoutTest, GroupsAndButtonsFollowTheDeviceType)
{
    const LayoutCase& c = GetParam();
    const TUnitConversionLayout l = UnitConversionLayoutFor(c.type);
    EXPECT_EQ(l.PageVisible, c.visible);
    EXPECT_EQ(l.Analog, c.analog);
    EXPECT_EQ(l.CounterOutputs, c.counterOutputs);
    EXPECT_EQ(l.CounterInput1, c.ci1);
    EXPECT_EQ(l.CounterInput2, c.ci2);
    EXPECT_EQ(l.Width, 624);
    EXPECT_EQ(l.Height, c.height);
    EXPECT_EQ(l.UseLeft, c.useLeft);
    EXPECT_EQ(l.UseTop, c.useTop);
    EXPECT_EQ(l.CloseLeft, c.closeLeft);
    EXPECT_EQ(l.CloseTop, c.closeTop);
    EXPECT_EQ(l.CounterInput1Top, c.ci1Top);
}

INSTANTIATE_TEST_SUITE_P(UnitConversion, UnitConversionLayoutTest,
                         ::testing::Values(LayoutCase{0, false, false, false, false, false, 298, 547, 239, 547, 267, 116},
                                           LayoutCase{1, true, true, false, false, false, 298, 547, 239, 547, 267, 116},
                                           LayoutCase{2, true, true, false, false, false, 298, 547, 239, 547, 267, 116},
                                           LayoutCase{3, false, false, false, false, false, 298, 547, 239, 547, 267, 116},
                                           LayoutCase{4, true, false, true, true, true, 298, 547, 239, 547, 267, 116},
                                           LayoutCase{5, true, false, false, true, false, 124, 277, 59, 277, 89, 6}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return "DeviceType" + std::to_string(info.param.type);
                         });

}  // namespace
