#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/NameTables.h"

namespace {

struct CodeLookupCase {
    const char* lookup;
    std::function<std::string(int)> call;
    int code;
    std::string expected;
};

// Every table's first and last row, the first code beyond it, and codes far
// outside (negative ones where the lookup takes a signed code).
TEST(NameTablesTest, CodeToTextLookupsAreBoundsChecked)
{
    const auto u16 = [](auto f) { return [f](int c) { return f(static_cast<std::uint16_t>(c)); }; };
    const auto s8 = [](auto f) { return [f](int c) { return f(static_cast<std::int8_t>(c)); }; };
    const auto packet = u16(GetPacketFormatName);
    const auto blockType = u16(GetBlockDataTypeName);
    const auto blockFormat = u16(GetBlockDataFormatTypeName);
    const auto lengthKind = u16(GetDataLengthKindName);
    const auto lengthType = u16(GetBlockDataLengthTypeName);
    const auto slaveAlarm = u16(GetSlaveAlarmText);
    const auto analogAlarm = u16(GetAnalogAlarmText);
    const auto safeMode = s8(GetSafeModeName);
    const auto state = s8(GetConnectionStateName);
    const auto slaveType = s8(GetSlaveTypeName);

    const std::vector<CodeLookupCase> cases = {
        {"PacketFormat", packet, 0, "Undefined"},
        {"PacketFormat", packet, 1, "<STX><DATA...><ETX>"},
        {"PacketFormat", packet, 4, "<STX><DATA LEN><DATA>"},
        {"PacketFormat", packet, 5, "Custom DataPacket"},
        {"PacketFormat", packet, 6, ""},
        {"PacketFormat", packet, 0xFFFF, ""},
        {"BlockDataType", blockType, 4, "Length"},
        {"BlockDataType", blockType, 5, ""},
        {"BlockDataFormatType", blockFormat, 3, "Ascii Hex"},
        {"BlockDataFormatType", blockFormat, 4, ""},
        {"DataLengthKind", lengthKind, 2, "Static"},
        {"DataLengthKind", lengthKind, 3, ""},
        {"BlockDataLengthType", lengthType, 3, "Defined by Block"},
        {"BlockDataLengthType", lengthType, 4, ""},
        {"SlaveAlarm", slaveAlarm, 0, "No alarm!"},
        {"SlaveAlarm", slaveAlarm, 3, "Invalid response from slave!"},
        {"SlaveAlarm", slaveAlarm, 4, ""},
        {"AnalogAlarm", analogAlarm, 1, "Critically high value (>20mA)!"},
        {"AnalogAlarm", analogAlarm, 4, "Low value (User defined low alarm)!"},
        {"AnalogAlarm", analogAlarm, 5, ""},
        {"SafeMode", safeMode, 0, "Normal"},
        {"SafeMode", safeMode, 4, "Defined Ports"},
        {"SafeMode", safeMode, 5, ""},
        {"SafeMode", safeMode, -1, ""},
        {"ConnectionState", state, 0, "Idle"},
        {"ConnectionState", state, 7, "Ping"},
        {"ConnectionState", state, 8, ""},
        {"ConnectionState", state, -128, ""},
        {"SlaveType", slaveType, 0, "None"},
        {"SlaveType", slaveType, 1, "Varix 100"},
        {"SlaveType", slaveType, 4, "Nubra 100"},
        {"SlaveType", slaveType, 5, "Ombra"},
        {"SlaveType", slaveType, 6, "None"},
        {"SlaveType", slaveType, 127, "None"},
        {"SlaveType", slaveType, -1, "None"},
    };
    for (const CodeLookupCase& c : cases)
        EXPECT_EQ(c.call(c.code), c.expected) << c.lookup << " of " << c.code;
}

TEST(NameTablesTest, ActionTablesAreReadThroughTheCheckedAccessor)
{
    EXPECT_EQ(GetNameTableText(ActionTriggerNames, 13), "Critically High analog value alarm OFF");
    EXPECT_EQ(GetNameTableText(ActionTriggerNames, 14), "");
    EXPECT_EQ(GetNameTableText(ActionTimeNames, 2), "Daily");
    EXPECT_EQ(GetNameTableText(PopUpMessageTypeNames, 2), "Warning");
    EXPECT_EQ(GetNameTableText(ActionTypeNames, 6), "Show PopUp Message");
    EXPECT_EQ(GetNameTableText(ActionTypeNames, -1), "");
    EXPECT_EQ(GetNameTableText(XMLLineTypeNames, 0), "NODE OPEN");
    EXPECT_EQ(GetNameTableText(XMLLineTypeNames, 5), "UNKNOWN");
}

TEST(NameTablesTest, TextMacroCodesIgnoreCase)
{
    const std::vector<std::pair<std::string, std::uint16_t>> cases = {
        {"$slavename", 0},          {"$SlaveName", 0},     {"$PORTVALUE", 5},
        {"$SlaveAlarmType", 6},     {"$PortAlarmType", 7}, {"$fullportdescription", 2},
        {"", 0xFFFF},               {"$Unknown", 0xFFFF},  {"SlaveName", 0xFFFF},
        {"$SlaveName ", 0xFFFF},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(GetTextMacroCode(name), code) << "'" << name << "'";
}

TEST(NameTablesTest, TextMacroTableOrderAndEndRecord)
{
    const std::vector<std::pair<std::uint16_t, std::string>> expected = {
        {0, "$SlaveName"}, {1, "$PortName"},       {2, "$FullPortDescription"},
        {3, "$Date"},      {4, "$Time"},           {6, "$SlaveAlarmType"},
        {7, "$PortAlarmType"}, {5, "$PortValue"},  {0xFFFF, ""}};
    ASSERT_EQ(std::size(TextMacroTable), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(TextMacroTable[i].Code, expected[i].first) << i;
        EXPECT_EQ(TextMacroTable[i].strGetName(), expected[i].second) << i;
    }
}

TEST(NameTablesTest, CommandIdsAreExactAndCaseSensitive)
{
    const std::vector<std::pair<std::string, std::uint16_t>> cases = {
        {"ServerAck", 2},  {"Error", 0},   {"serverack", 0}, {"", 0},
        {"SET", 24},       {"set", 0},     {"RST", 41},      {"SlaveRemoteSetResponse", 47},
        {"ServerAuthenticationRequestResponse", 15},         {"ServerAck ", 0},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(GetCommStackCommandId(name), code) << "'" << name << "'";
}

TEST(NameTablesTest, CommandNamesOfCodes)
{
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {0, "Error"}, {24, "SET"}, {28, "CHC"}, {47, "SlaveRemoteSetResponse"},
        {48, "0"},    {0xFFFF, "0"}, {1000, "0"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(GetCommStackCommandName(code), name) << code;
}

TEST(NameTablesTest, EveryCommandRoundTripsThroughItsName)
{
    ASSERT_EQ(std::size(CommStackCommandTable), 49u);
    for (std::uint16_t code = 0; code < 48; ++code) {
        EXPECT_EQ(CommStackCommandTable[code].Code, code);
        EXPECT_EQ(GetCommStackCommandId(GetCommStackCommandName(code)), code);
    }
    EXPECT_EQ(CommStackCommandTable[48].Code, 0xFFFF);
    EXPECT_EQ(CommStackCommandTable[48].strGetName(), "");
}

TEST(NameTablesTest, ColumnCountsStopBeforeLast)
{
    EXPECT_EQ(GetConnectionListColumnCount(), 7);
    EXPECT_EQ(GetPacketListColumnCount(), 8);
    EXPECT_EQ(GetNameTableText(ConnectionListColumnNames, 6), "Bytes In Buffer");
    EXPECT_EQ(GetNameTableText(PacketListColumnNames, 7), "VTTL");
}

TEST(NameTablesTest, ExtensionTypeFromFirstCharacter)
{
    const std::vector<std::pair<std::string, std::uint8_t>> cases = {
        {"1", 2}, {"2", 3}, {"0", 0}, {"F", 0}, {"", 0}, {"12", 2}, {"21", 3}, {"3", 0},
    };
    for (const auto& [text, type] : cases)
        EXPECT_EQ(GetExtensionTypeFromChar(text), type) << "'" << text << "'";
}

}  // namespace
