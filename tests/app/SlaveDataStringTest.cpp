// The data strings of a unit: output texts for "SET" requests and the
// safe-mode settings, received texts decoded into the input ports, and the
// stored texts that a failed request falls back on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/SlaveFrameModel.h"

namespace {

using M = TSlaveFrameModel;

struct Unit {
    TSlaveFrameModel Model;
    explicit Unit(std::int8_t type) { Model.SetDeviceType(type); }
    TVarixPort& P(std::uint32_t index) { return *Model.Port(index); }
};

}  // namespace

// Output texts per device type, from the values of the output ports.
TEST(SlaveDataString, EncodingPerDeviceType)
{
    struct Case {
        const char* name;
        std::int8_t type;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> outputs;  // port index, value
        const char* digital;
        const char* request;  // after StoreOutputData
        const char* states;
    };
    const Case cases[] = {
        {"Varix 100", 1, {{M::DO1, 1}, {M::DO3, 1}, {M::AO1, 660}, {M::AO2, 3300}}, "5", "5294CE4", "5294CE4"},
        {"Varix 200", 2, {{M::DO2, 1}, {M::DO4, 1}, {M::AO1, 4095}}, "A", "AFFF000", "AFFF000"},
        {"Varix 300 DO4", 3, {{M::DO4, 1}}, "80", "80", "80"},
        {"Varix 300 DO1 DO5 DO6", 3, {{M::DO1, 1}, {M::DO5, 1}, {M::DO6, 1}}, "13", "13", "13"},
        {"Nubra 100", 4, {{M::DO2, 1}, {M::CO1, 0x32}, {M::CO2, 4660}}, "2",
         "200000003200001234", "200000003200001234"},
        {"Ombra", 5, {{M::DO1, 1}, {M::DO2, 1}, {M::CO1, 0xABCDEF12}}, "3", "300000000", "3ABCDEF12"},
        {"none", 0, {{M::DO1, 1}}, "0", "", ""},
        {"beyond the table", 9, {{M::DO1, 1}}, "0", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit unit(c.type);
        for (const auto& [index, value] : c.outputs) unit.P(index).SetValue(value);
        unit.Model.StoreOutputData();
        EXPECT_EQ(unit.Model.EncodeDigitalOutputs(), c.digital);
        EXPECT_EQ(unit.Model.GetRequestData(), c.request);
        EXPECT_EQ(unit.Model.GetOutputStates(), c.states);
    }
}

// The worked example of a Nubra with CO1 in auto mode: the auto-mode digit.
TEST(SlaveDataString, CounterAutoModeDigit)
{
    Unit unit(4);
    unit.P(M::DO2).SetValue(1);
    unit.P(M::CO1).SetAutoMode(true);
    unit.P(M::CO1).SetValue(50);
    unit.P(M::CO2).SetValue(4660);
    EXPECT_EQ(unit.Model.GetOutputStates(), "210000003200001234");
    EXPECT_EQ(unit.Model.GetOutputStates().size(), 18u);
    unit.P(M::CO2).SetAutoMode(true);
    EXPECT_EQ(unit.Model.EncodeCounterAutoModes(), "3");
}

// A digital port counts as on when its value is not 0, and only its own bit
// is set; analog values are clamped to 0..4095 before they are written.
TEST(SlaveDataString, EncodingFaults)
{
    Unit varix(1);
    varix.P(M::DO1).Value = 2000;
    varix.P(M::AO1).SetValue(5000);
    varix.P(M::AO2).SetValue(4096);
    EXPECT_EQ(varix.Model.EncodeDigitalOutputs(), "1");
    EXPECT_EQ(varix.Model.EncodeAnalogOutputs(), "FFFFFF");

    Unit ombra(5);
    ombra.P(M::DO2).Value = 6;
    EXPECT_EQ(ombra.Model.EncodeDigitalOutputs(), "2");
}

// Received texts per device type into the input ports.
TEST(SlaveDataString, DecodingPerDeviceType)
{
    {
        SCOPED_TRACE("Varix 100");
        Unit unit(1);
        ASSERT_TRUE(unit.Model.SetInputData("9294CE4"));
        const std::uint32_t expected[] = {1, 0, 0, 1};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(unit.P(M::DI1 + 2 * i).GetValue(), expected[i]) << i;
        EXPECT_EQ(unit.P(M::AI1).Value, 660u);
        EXPECT_EQ(unit.P(M::AI2).Value, 3300u);
    }
    {
        SCOPED_TRACE("Varix 300: 81 sets DI4 and DI5");
        Unit unit(3);
        for (std::uint32_t i = M::DI1; i <= M::DI6; i += 2) unit.P(i).SetValue(1);
        ASSERT_TRUE(unit.Model.SetInputData("81"));
        const std::uint32_t expected[] = {0, 0, 0, 1, 1, 0};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(unit.P(M::DI1 + 2 * i).GetValue(), expected[i]) << "DI" << i + 1;
    }
    {
        SCOPED_TRACE("Nubra 100");
        Unit unit(4);
        ASSERT_TRUE(unit.Model.SetInputData("5F0000000A00000014"));
        EXPECT_EQ(unit.P(M::DI1).GetValue(), 1u);
        EXPECT_EQ(unit.P(M::DI2).GetValue(), 0u);
        EXPECT_EQ(unit.P(M::DI3).GetValue(), 1u);
        EXPECT_EQ(unit.P(M::DI4).GetValue(), 0u);
        EXPECT_EQ(unit.P(M::CI1).GetValue(), 10u);
        EXPECT_EQ(unit.P(M::CI2).GetValue(), 20u);
        // Counter inputs add what the slave counted since the last answer.
        ASSERT_TRUE(unit.Model.SetInputData("000000000500000001"));
        EXPECT_EQ(unit.P(M::CI1).GetValue(), 15u);
        EXPECT_EQ(unit.P(M::CI2).GetValue(), 21u);
    }
    {
        SCOPED_TRACE("Ombra");
        Unit unit(5);
        ASSERT_TRUE(unit.Model.SetInputData("20000002A"));
        EXPECT_EQ(unit.P(M::DI1).GetValue(), 0u);
        EXPECT_EQ(unit.P(M::DI2).GetValue(), 1u);
        EXPECT_EQ(unit.P(M::CI1).GetValue(), 42u);
    }
    {
        SCOPED_TRACE("no device type");
        Unit unit(0);
        EXPECT_TRUE(unit.Model.SetInputData("FF"));
        for (std::uint32_t i = 0; i < M::PortCount; ++i) EXPECT_EQ(unit.P(i).GetValue(), 0u);
    }
    {
        SCOPED_TRACE("short text: missing fields read as 0");
        Unit unit(1);
        unit.P(M::AI2).SetValue(1000);
        ASSERT_TRUE(unit.Model.SetInputData("1FF"));
        EXPECT_EQ(unit.P(M::DI1).GetValue(), 1u);
        EXPECT_EQ(unit.P(M::AI1).Value, 0xFFu);
        EXPECT_EQ(unit.P(M::AI2).Value, 0u);
    }
}

// A text that is not hex is an invalid answer: reported, and no port changes.
TEST(SlaveDataString, InvalidDataChangesNothing)
{
    const std::string invalid[] = {
        std::string("5294CG4"),
        std::string("52\0\0\0\0\0", 7),  // a short reply padded with NUL bytes
        std::string("5294CE "),
        std::string("-294CE4"),
    };
    for (const std::string& text : invalid) {
        Unit unit(1);
        unit.P(M::DI1).SetValue(0);
        unit.P(M::AI1).SetValue(1234);
        EXPECT_FALSE(unit.Model.SetInputData(text));
        EXPECT_EQ(unit.P(M::DI1).GetValue(), 0u);
        EXPECT_EQ(unit.P(M::DI2).GetValue(), 0u);
        EXPECT_EQ(unit.P(M::AI1).Value, 1234u);
        EXPECT_FALSE(unit.Model.SetOutputStates(text));
        EXPECT_EQ(unit.P(M::DO2).GetValue(), 0u);
    }
    Unit nubra(4);
    EXPECT_FALSE(nubra.Model.SetInputData("1Z0000000A00000014"));  // even the unread digit
    EXPECT_EQ(nubra.P(M::DI1).GetValue(), 0u);
    EXPECT_EQ(nubra.P(M::CI1).GetValue(), 0u);
}

// Output states read back into the outputs give the same values.
TEST(SlaveDataString, OutputStatesRoundTrip)
{
    struct Case {
        std::int8_t type;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> outputs;
    };
    const Case cases[] = {
        {1, {{M::DO2, 1}, {M::DO4, 1}, {M::AO1, 1980}, {M::AO2, 700}}},
        {3, {{M::DO1, 1}, {M::DO6, 1}}},
        {4, {{M::DO1, 1}, {M::DO3, 1}, {M::CO1, 5}, {M::CO2, 62835}}},
        {5, {{M::DO2, 1}, {M::CO1, 123456}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        Unit source(c.type);
        for (const auto& [index, value] : c.outputs) source.P(index).SetValue(value);
        const std::string states = source.Model.GetOutputStates();
        Unit copy(c.type);
        ASSERT_TRUE(copy.Model.SetOutputStates(states));
        for (std::uint32_t i = 0; i < M::PortCount; i += 2)
            EXPECT_EQ(copy.P(i).GetValue(), source.P(i).GetValue()) << M::PortName(i);
        EXPECT_EQ(copy.Model.GetOutputStates(), states);
    }
    // The Ombra's text sets CO2 from the empty rest: 0.
    Unit ombra(5);
    ombra.P(M::CO2).SetValue(9);
    ASSERT_TRUE(ombra.Model.SetOutputStates("100000010"));
    EXPECT_EQ(ombra.P(M::CO1).GetValue(), 16u);
    EXPECT_EQ(ombra.P(M::CO2).GetValue(), 0u);
}

// "SET" carries the stored analog and counter texts; a failed request puts
// the outputs back to what was stored before the last store.
TEST(SlaveDataString, StoredTextsAndRestore)
{
    Unit varix(1);
    varix.P(M::AO1).SetValue(1000);
    varix.Model.StoreOutputData();
    EXPECT_EQ(varix.Model.GetRequestData(), "03E8000");
    varix.P(M::AO1).SetValue(2000);  // moved, not sent
    EXPECT_EQ(varix.Model.GetRequestData(), "03E8000");
    varix.Model.StoreAnalogOutputData();
    EXPECT_EQ(varix.Model.GetRequestData(), "07D0000");
    // The request failed: back to 1000; the digital outputs to their stored state.
    varix.P(M::DO1).SetValue(1);
    varix.P(M::DO1).SetConfirmed(false);
    varix.Model.RestoreOutputData();
    EXPECT_EQ(varix.P(M::AO1).Value, 1000u);
    EXPECT_EQ(varix.Model.AnalogOutputData, "3E8000");
    EXPECT_EQ(varix.P(M::DO1).GetValue(), 0u);
    EXPECT_TRUE(varix.P(M::DO1).Confirmed);

    Unit nubra(4);
    nubra.P(M::CO1).SetValue(7);
    nubra.Model.StoreOutputData();
    nubra.P(M::CO1).SetValue(9);
    nubra.Model.StoreOutputData();
    EXPECT_EQ(nubra.Model.GetRequestData(), "00" + std::string("00000009") + "00000000");
    nubra.Model.RestoreOutputData();
    EXPECT_EQ(nubra.P(M::CO1).GetValue(), 7u);

    Unit varix300(3);
    varix300.P(M::DO6).SetConfirmed(false);
    varix300.Model.RestoreOutputData();
    EXPECT_TRUE(varix300.P(M::DO6).Confirmed);

    Unit none(0);
    EXPECT_EQ(none.Model.GetRequestData(), "");
    EXPECT_EQ(none.Model.EncodeDigitalOutputs(), "0");
    EXPECT_NO_THROW(none.Model.RestoreOutputData());
}

// A new device type resets the ports and the stored texts.
TEST(SlaveDataString, NewDeviceTypeResetsStoredTexts)
{
    Unit unit(1);
    unit.P(M::AO1).SetValue(3000);
    unit.P(M::DO1).SetValue(1);
    unit.Model.StoreOutputData();
    unit.Model.SetDeviceType(3);
    EXPECT_EQ(unit.P(M::AO1).Value, 0u);
    EXPECT_EQ(unit.Model.DigitalOutputData, "00");
    EXPECT_EQ(unit.Model.AnalogOutputData, "000000");
    EXPECT_EQ(unit.Model.PreviousAnalogOutputData, "000000");
    unit.Model.SetDeviceType(1);
    unit.Model.RestoreOutputData();
    EXPECT_EQ(unit.P(M::AO1).Value, 0u);

    // Right after the type is set, before any store, the texts already have
    // the new type's length (a Nubra's stored counter text is 16 digits).
    const std::pair<std::int8_t, std::size_t> lengths[] = {{1, 7}, {2, 7}, {3, 2}, {4, 18}, {5, 9}};
    for (const auto& [type, length] : lengths) {
        SCOPED_TRACE(int(type));
        for (const std::int8_t from : {std::int8_t{0}, std::int8_t{5}, std::int8_t{4}}) {
            TSlaveFrameModel model;
            model.SetDeviceType(from);
            model.SetDeviceType(type);
            EXPECT_EQ(model.GetRequestData().size(), length) << "from type " << int(from);
            EXPECT_EQ(model.GetOutputStates().size(), length) << "from type " << int(from);
            model.RestoreOutputData();
            EXPECT_EQ(model.GetRequestData().size(), length) << "restored, from type " << int(from);
        }
    }
}
