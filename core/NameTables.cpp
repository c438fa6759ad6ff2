#include "core/NameTables.h"

#include <iterator>

namespace {

std::string UpperCaseAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Number of records before the first record "LAST".
template <std::size_t N, std::size_t W>
int CountColumnsBeforeLast(const char (&table)[N][W])
{
    int count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (std::strcmp(table[i], "LAST") == 0)
            break;
        ++count;
    }
    return count;
}

// The first record before the end record that matches; nullptr for none.
template <typename Item, std::size_t N, typename Match>
const Item* FindRecord(const Item (&table)[N], Match matches)
{
    for (const Item& item : table) {
        if (item.Code == EndRecordCode)
            break;
        if (matches(item))
            return &item;
    }
    return nullptr;
}

}  // namespace

std::string GetPacketFormatName(std::uint16_t code)
{
    return GetNameTableText(PacketFormatNames, code);
}

std::string GetBlockDataTypeName(std::uint16_t code)
{
    return GetNameTableText(BlockDataTypeNames, code);
}

std::string GetBlockDataFormatTypeName(std::uint16_t code)
{
    return GetNameTableText(BlockDataFormatTypeNames, code);
}

std::string GetDataLengthKindName(std::uint16_t code)
{
    return GetNameTableText(DataLengthKindNames, code);
}

std::string GetBlockDataLengthTypeName(std::uint16_t code)
{
    return GetNameTableText(BlockDataLengthTypeNames, code);
}

std::string GetSlaveAlarmText(std::uint16_t code)
{
    return GetNameTableText(SlaveAlarmTexts, code);
}

std::string GetAnalogAlarmText(std::uint16_t code)
{
    return GetNameTableText(AnalogAlarmTexts, code);
}

std::string GetSafeModeName(std::int8_t code)
{
    return GetNameTableText(SafeModeNames, code);
}

std::string GetConnectionStateName(std::int8_t code)
{
    return GetNameTableText(ConnectionStateNames, code);
}

std::string GetSlaveTypeName(std::int8_t type)
{
    if (type < 0 || static_cast<std::size_t>(type) >= std::size(SlaveTypeNames))
        return GetNameTableText(SlaveTypeNames, 0);
    return GetNameTableText(SlaveTypeNames, type);
}

std::uint16_t GetTextMacroCode(const std::string& name)
{
    const std::string wanted = UpperCaseAscii(name);
    const TTextMacroItem* item = FindRecord(
        TextMacroTable, [&](const TTextMacroItem& i) { return UpperCaseAscii(i.strGetName()) == wanted; });
    return item ? item->Code : EndRecordCode;
}

std::uint16_t GetCommStackCommandId(const std::string& name)
{
    const TCommStackCommandItem* item = FindRecord(
        CommStackCommandTable, [&](const TCommStackCommandItem& i) { return i.strGetName() == name; });
    return item ? item->Code : 0;
}

std::string GetCommStackCommandName(std::uint16_t code)
{
    const TCommStackCommandItem* item =
        FindRecord(CommStackCommandTable, [&](const TCommStackCommandItem& i) { return i.Code == code; });
    return item ? item->strGetName() : "0";
}

int GetConnectionListColumnCount()
{
    return CountColumnsBeforeLast(ConnectionListColumnNames);
}

int GetPacketListColumnCount()
{
    return CountColumnsBeforeLast(PacketListColumnNames);
}

std::uint8_t GetExtensionTypeFromChar(const std::string& text)
{
    if (text.empty())
        return 0;
    switch (text[0]) {
    case '1': return 2;
    case '2': return 3;
    default: return 0;
    }
}
