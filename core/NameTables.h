#pragma once
// The shared vocabulary of the station: names of its enumerations, alarm
// texts, alarm-action names, text macros, the pro-network command table and
// the column titles of two list views, with their lookups.
//
// A name table is an array of fixed-width character records (32, 50, 64 or
// 100 characters) holding NUL-terminated texts, indexed by code from 0. Every
// lookup checks the code against its table: a code outside gives an empty
// text (the slave-model lookup gives "None").
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

// Text of record `code` of a name table, read up to its NUL; an empty text
// for a code outside the table. Users of the tables without a lookup of their
// own (the action names) read them through this.
template <std::size_t N, std::size_t W>
std::string GetNameTableText(const char (&table)[N][W], long long code)
{
    if (code < 0 || static_cast<unsigned long long>(code) >= N)
        return std::string();
    const char* record = table[static_cast<std::size_t>(code)];
    return std::string(record, ::strnlen(record, W));
}

// ---------------------------------------------------------------------------
// Generic protocol codes.
inline constexpr char PacketFormatNames[6][100] = {
    "Undefined", "<STX><DATA...><ETX>", "<STX><DATA>", "<DATA><ETX>", "<STX><DATA LEN><DATA>",
    "Custom DataPacket"};
inline constexpr char BlockDataTypeNames[5][50] = {"Undefined", "Data", "STX", "ETX", "Length"};
inline constexpr char BlockDataFormatTypeNames[4][50] = {"Undefined", "Binary", "Ascii",
                                                         "Ascii Hex"};
inline constexpr char DataLengthKindNames[3][50] = {"Undefined", "Dynamic", "Static"};
inline constexpr char BlockDataLengthTypeNames[4][50] = {"Undefined", "Constant", "Variable",
                                                         "Defined by Block"};
inline constexpr char ValueSizeNames[5][50] = {"Undefined", "BYTE", "WORD", "DWORD", "OTHER"};
inline constexpr char GenericProtocolErrorTexts[6][100] = {
    "Undefined Error",
    "Undefined BlockDataType",
    "Undefined BlockDataFormatType",
    "Undefined BlockData",
    "Undefined BlockDataLengthType",
    "Two DataBlock with BlockDataLengthType:VARIABLE"};

// Kinds of XML text lines.
inline constexpr char XMLLineTypeNames[6][64] = {"NODE OPEN", "NODE_CLOSE", "ATTRIBUTE",
                                                 "COMMENT",   "TEXT",       "UNKNOWN"};

// ---------------------------------------------------------------------------
// Alarms, safe modes, slave models, connection states.
inline constexpr char SlaveAlarmTexts[4][100] = {"No alarm!", "No response from slave!",
                                                 "NACK response from slave!",
                                                 "Invalid response from slave!"};
inline constexpr char AnalogAlarmTexts[5][100] = {
    "No alarm!", "Critically high value (>20mA)!", "Critically low value (<4mA)!",
    "High value (User defined high alarm)!", "Low value (User defined low alarm)!"};
inline constexpr char SafeModeNames[5][32] = {"Normal", "Alarm Only", "Ports Low", "Ports High",
                                              "Defined Ports"};
inline constexpr char SlaveTypeNames[6][32] = {"None",      "Varix 100", "Varix 200",
                                               "Varix 300", "Nubra 100", "Ombra"};
inline constexpr char ConnectionStateNames[8][32] = {
    "Idle", "Connect", "Disconnect", "Send Data", "Send Packet", "Wait Packet", "Read Data", "Ping"};

// ---------------------------------------------------------------------------
// Alarm actions: trigger, time kind, pop-up message kind and action type.
inline constexpr char ActionTriggerNames[14][64] = {
    "None",
    "Time",
    "No response from slave alarm ON",
    "No response from slave alarm OFF",
    "Digital input port state changed to UP",
    "Digital input port state changed to DOWN",
    "Low analog value alarm ON",
    "Low analog value alarm OFF",
    "High analog value alarm ON",
    "High analog value alarm OFF",
    "Critically Low analog value alarm ON",
    "Critically Low analog value alarm OFF",
    "Critically High analog value alarm ON",
    "Critically High analog value alarm OFF"};
inline constexpr char ActionTimeNames[3][64] = {"None", "Once", "Daily"};
inline constexpr char PopUpMessageTypeNames[3][64] = {"Information", "Error", "Warning"};
inline constexpr char ActionTypeNames[7][64] = {"None",
                                                "Change digital output port UP",
                                                "Change digital output port DOWN",
                                                "Change digital output port STATE",
                                                "Execute external program",
                                                "Send E-Mail",
                                                "Show PopUp Message"};

// ---------------------------------------------------------------------------
// Code records: a table of them ends with a record of code 0xFFFF and an
// empty name.
inline constexpr std::uint16_t EndRecordCode = 0xFFFF;

struct TTextMacroItem {
    std::uint16_t Code;
    char Name[64];
    std::string strGetName() const { return std::string(Name, ::strnlen(Name, sizeof Name)); }
};

struct TCommStackCommandItem {
    std::uint16_t Code;
    char Name[64];
    std::string strGetName() const { return std::string(Name, ::strnlen(Name, sizeof Name)); }
};

// Placeholders of alarm-action texts, in the order in which they are expanded.
inline constexpr TTextMacroItem TextMacroTable[9] = {
    {0, "$SlaveName"},      {1, "$PortName"},       {2, "$FullPortDescription"},
    {3, "$Date"},           {4, "$Time"},           {6, "$SlaveAlarmType"},
    {7, "$PortAlarmType"},  {5, "$PortValue"},      {EndRecordCode, ""}};

// The codes of the pro-network commands, named after the command names of
// the table below: the one place that ties a command's name to its code.
enum TCommStackCommand : std::uint16_t {
    cscError = 0,
    cscServerEmptyPacket = 1,
    cscServerAck = 2,
    cscServerNack = 3,
    cscServerGetSlaveList = 4,
    cscServerSlaveList = 5,
    cscServerSlaveUpdate = 6,
    cscServerSlaveClose = 7,
    cscServerSlaveCreate = 8,
    cscServerGetServerList = 9,
    cscServerServerList = 10,
    cscServerGetServerInfo = 11,
    cscServerServerInfo = 12,
    cscServerPing = 13,
    cscServerAuthenticationRequest = 14,
    cscServerAuthenticationRequestResponse = 15,
    cscServerAuthenticationGranted = 16,
    cscServerAuthenticationDenied = 17,
    cscCommEmptyPacket = 18,
    cscNONE = 19,
    cscACK = 20,
    cscNACK = 21,
    cscPNG = 22,
    cscOLDSET = 23,
    cscSET = 24,
    cscGET = 25,
    cscSLC = 26,
    cscSLR = 27,
    cscCHC = 28,
    cscCFS = 29,
    cscCFG = 30,
    cscVER = 31,
    cscVRS = 32,
    cscGCD = 33,
    cscSCD = 34,
    cscICD = 35,
    cscSAM = 36,
    cscSDV = 37,
    cscGMD = 38,
    cscSMD = 39,
    cscIMC = 40,
    cscRST = 41,
    cscSlaveEmptyPacket = 42,
    cscSlaveRemoteClose = 43,
    cscSlaveRemoteGet = 44,
    cscSlaveRemoteGetResponse = 45,
    cscSlaveRemoteSet = 46,
    cscSlaveRemoteSetResponse = 47,
};

// Commands of pro-network messages; a command's code is its position.
inline constexpr TCommStackCommandItem CommStackCommandTable[49] = {
    {cscError, "Error"},
    {cscServerEmptyPacket, "ServerEmptyPacket"},
    {cscServerAck, "ServerAck"},
    {cscServerNack, "ServerNack"},
    {cscServerGetSlaveList, "ServerGetSlaveList"},
    {cscServerSlaveList, "ServerSlaveList"},
    {cscServerSlaveUpdate, "ServerSlaveUpdate"},
    {cscServerSlaveClose, "ServerSlaveClose"},
    {cscServerSlaveCreate, "ServerSlaveCreate"},
    {cscServerGetServerList, "ServerGetServerList"},
    {cscServerServerList, "ServerServerList"},
    {cscServerGetServerInfo, "ServerGetServerInfo"},
    {cscServerServerInfo, "ServerServerInfo"},
    {cscServerPing, "ServerPing"},
    {cscServerAuthenticationRequest, "ServerAuthenticationRequest"},
    {cscServerAuthenticationRequestResponse, "ServerAuthenticationRequestResponse"},
    {cscServerAuthenticationGranted, "ServerAuthenticationGranted"},
    {cscServerAuthenticationDenied, "ServerAuthenticationDenied"},
    {cscCommEmptyPacket, "CommEmptyPacket"},
    {cscNONE, "NONE"},
    {cscACK, "ACK"},
    {cscNACK, "NACK"},
    {cscPNG, "PNG"},
    {cscOLDSET, "OLDSET"},
    {cscSET, "SET"},
    {cscGET, "GET"},
    {cscSLC, "SLC"},
    {cscSLR, "SLR"},
    {cscCHC, "CHC"},
    {cscCFS, "CFS"},
    {cscCFG, "CFG"},
    {cscVER, "VER"},
    {cscVRS, "VRS"},
    {cscGCD, "GCD"},
    {cscSCD, "SCD"},
    {cscICD, "ICD"},
    {cscSAM, "SAM"},
    {cscSDV, "SDV"},
    {cscGMD, "GMD"},
    {cscSMD, "SMD"},
    {cscIMC, "IMC"},
    {cscRST, "RST"},
    {cscSlaveEmptyPacket, "SlaveEmptyPacket"},
    {cscSlaveRemoteClose, "SlaveRemoteClose"},
    {cscSlaveRemoteGet, "SlaveRemoteGet"},
    {cscSlaveRemoteGetResponse, "SlaveRemoteGetResponse"},
    {cscSlaveRemoteSet, "SlaveRemoteSet"},
    {cscSlaveRemoteSetResponse, "SlaveRemoteSetResponse"},
    {EndRecordCode, ""}};
static_assert([] {
    for (std::size_t i = 0; i + 1 < std::size(CommStackCommandTable); ++i)
        if (CommStackCommandTable[i].Code != i) return false;
    return true;
}());

// ---------------------------------------------------------------------------
// Column titles of two list views, each table ended by a record "LAST" that
// is not a column.
inline constexpr char ConnectionListColumnNames[8][32] = {
    "Network ID", "Remote Address", "Local Port",      "Remote Port",
    "Bytes Sent", "Bytes Received", "Bytes In Buffer", "LAST"};
inline constexpr char PacketListColumnNames[9][32] = {
    "Description", "Name", "Id", "Sent", "Delivered", "Handled", "Timeout", "VTTL", "LAST"};

// ---------------------------------------------------------------------------
// Lookups.
std::string GetPacketFormatName(std::uint16_t code);
std::string GetBlockDataTypeName(std::uint16_t code);
std::string GetBlockDataFormatTypeName(std::uint16_t code);
std::string GetDataLengthKindName(std::uint16_t code);
std::string GetBlockDataLengthTypeName(std::uint16_t code);
std::string GetSlaveAlarmText(std::uint16_t code);
std::string GetAnalogAlarmText(std::uint16_t code);
std::string GetSafeModeName(std::int8_t code);
std::string GetConnectionStateName(std::int8_t code);
// The slave model name of a device type; "None" for a type outside the table.
std::string GetSlaveTypeName(std::int8_t type);

// Code of a text macro, compared without regard to case; 0xFFFF when unknown.
std::uint16_t GetTextMacroCode(const std::string& name);

// Code of a pro-network command (exact, case-sensitive name); 0 when unknown.
std::uint16_t GetCommStackCommandId(const std::string& name);
// Name of a pro-network command code ("Error" for 0); the text "0" when unknown.
std::string GetCommStackCommandName(std::uint16_t code);

int GetConnectionListColumnCount();
int GetPacketListColumnCount();

// Extension frame type of the first character of a text: "1" gives 2, "2"
// gives 3, any other character and an empty text give 0.
std::uint8_t GetExtensionTypeFromChar(const std::string& text);
