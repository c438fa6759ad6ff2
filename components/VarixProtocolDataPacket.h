#pragma once
// The device protocol's packet record and its ASCII frame format.
//
// A frame is "<slave:2 hex><master:2 hex>[types:3][length:2 hex]<mnemonic>
// <data><CRC:4 hex>" (which parts appear depends on the command); the CRC is
// the device-frame CRC-16 over every character before it. The serial
// transport adds and removes the start byte 0x02 and the end byte 0x03.
//
// The record is a plain value of fixed-width, zero-padded character fields and
// numbers: users copy it whole and read several fields directly.
#include <array>
#include <cstdint>
#include <string>

// Command codes of the device protocol (indexes of the command tables).
enum TVarixCommand : std::uint8_t {
    vcNONE = 0,
    vcACK = 1,
    vcNACK = 2,
    vcPNG = 3,
    vcOLD_SET = 4,
    vcSET = 5,
    vcGET = 6,
    vcSLC = 7,
    vcSLR = 8,
    vcCHC = 9,
    vcCFS = 10,
    vcCFG = 11,
    vcVER = 12,
    vcVRS = 13,
    vcP2P_SET = 14,
    vcP2P_ACK = 15,
    vcP2P_NACK = 16,
    vcGCD = 17,
    vcSCD = 18,
    vcICD = 19,
    vcSAM = 20,
    vcSDV = 21,
    vcGMD = 22,
    vcSMD = 23,
    vcIMC = 24,
    vcRST = 25,
};

constexpr int VarixCommandCount = 26;
constexpr int VarixBlockCount = 4;
constexpr int VarixBlockTypeCount = 6;  // device types 0 (none) to 5

// Frame mnemonics by command code (10-character records, zero-padded).
extern const char VarixCommandNames[VarixCommandCount][10];
// Descriptions by command code (64-character records, zero-padded).
extern const char VarixCommandDescriptions[VarixCommandCount][64];
// Data length in characters of each block type code.
extern const std::uint16_t VarixBlockDataLengths[VarixBlockTypeCount];

// The mnemonic / description of a command; empty for a code of 26 and above.
std::string GetVarixCommandName(std::uint8_t code);
std::string GetVarixCommandDescription(std::uint8_t code);

// Whether a received text is a frame that the slave at slaveAddress sent to
// the master at masterAddress: at least an acknowledgement long, its first
// four characters the two addresses in hex. Frames of other slaves or to
// other masters, modem texts and noise are not. The tools that wait for one
// slave's answer skip everything else.
bool IsVarixFrameFrom(const std::string& text, std::uint32_t slaveAddress, std::uint32_t masterAddress);

// Safe-mode field of a CFS frame: mode (0 to 4, a safe-mode name index) and
// value; as text one hex digit and four hex digits.
struct TSafeModeSetting {
    std::uint8_t u8Mode = 1;
    std::uint32_t u32Value = 0;

    TSafeModeSetting() = default;
    std::string strGetModeText() const;
    std::string strGetValueText() const;
    std::string strGetText() const;
    // From exactly 5 characters: a decimal mode digit 0 to 4, then four hex
    // digits. Another length leaves the setting unchanged. Throws
    // platform::ConversionError for a mode that is no digit or is above 4
    // (nothing stored) or for a value that is not hex (the mode stays stored).
    void vSetText(const std::string& text);
};

// Channel field of a CHC frame: band (1 character) and channel (2).
struct TChannelField {
    std::array<char, 1> Band{};
    std::array<char, 2> Channel{};

    void vSetText(const std::string& text);
    std::string strGetText() const;
    std::string strGetBand() const;
    std::string strGetChannel() const;
    void vSetBand(const std::string& text);
    void vSetChannel(const std::string& text);
    void vClear();
};

// SL command field of an SLC frame: length (2 hex digits), data (50), tail (2).
struct TP2PField {
    std::array<char, 2> Length{};
    std::array<char, 50> Data{};
    std::array<char, 2> Tail{};

    void vSetData(const std::string& data);
    void vSetTail(const std::string& tail);
    std::string strGetData() const;
    std::string strGetLength() const;
    std::string strGetTail() const;
    std::string strGetText() const;
    // All but the last 2 characters are the data, the last 2 the tail.
    void vSetText(const std::string& text);
    void vClear();
};

// SL response field of an SLR frame: length (2 characters) and data (50).
struct TSLRField {
    std::array<char, 2> Length{};
    std::array<char, 50> Data{};

    void vSetText(const std::string& text);
    std::string strGetText() const;
    std::string strGetLength() const;
    std::string strGetData() const;
    void vSetLength(const std::string& text);
    void vSetData(const std::string& text);
    void vClear();
};

struct TVarixProtocolDataPacket {
    std::uint8_t u8Command = 0;
    std::array<char, 5> VersionText{};
    TSafeModeSetting SafeModeSetting;
    TChannelField ChannelField;
    TP2PField P2PField;
    TSLRField SLRField;
    std::array<std::uint32_t, 2> ICDValues{};
    std::uint32_t u32IMCValue = 0;
    std::array<std::uint8_t, VarixBlockCount> BlockTypes{};
    std::uint32_t u32SlaveAddress = 0;
    std::uint32_t u32MasterAddress = 0;
    std::uint32_t u32PayloadLength = 0;
    std::array<char, 128> RawText{};
    std::array<std::array<char, 18>, VarixBlockCount> DataBlocks{};
    std::array<char, 4> CRCText{};
    std::array<char, 244> CommandText{};
    std::uint8_t u8CRCOK = 0;

    TVarixProtocolDataPacket();

    // Command 0, addresses 0, block types 0 (blocks 1 to 3 from "FFF"), data
    // blocks and command text zeroed, CRC-OK 0. The received text, CRC text,
    // version, safe-mode, channel, P2P and SLR fields and the ICD and IMC
    // values keep what they held.
    void vClear();

    // Codes of 26 and above are ignored.
    void vSetCommand(std::uint8_t code);

    // A text that is not hex gives address 0.
    void vSetSlaveAddress(const std::string& hex);
    void vSetMasterAddress(const std::string& hex);
    void vSetSlaveAddressValue(std::uint32_t value);
    void vSetMasterAddressValue(std::uint32_t value);
    std::string strGetSlaveAddress() const;
    std::string strGetMasterAddress() const;

    // Type codes above 5 and block indexes above 3 are ignored.
    void vSetBlockType(std::uint8_t block, std::uint8_t type);
    // "0"/"F" give type 0, "1" type 2, "2" type 3; other characters leave it.
    void vSetBlockTypeChar(std::uint8_t block, char typeChar);
    // 4 characters set blocks 0 to 3; otherwise up to 3 characters set blocks 1 to 3.
    void vSetBlockTypes(const std::string& types);
    std::uint8_t u8GetBlockType(std::uint8_t block) const;
    // The type characters of blocks 1 to 3.
    std::string strGetBlockTypes() const;
    std::uint16_t u16GetBlockDataLength(std::uint8_t block) const;
    std::uint32_t u32GetDataLength() const;

    void vClearDataBlock(std::uint8_t block);
    void vSetDataBlock(std::uint8_t block, const std::string& data);
    // Splits the text over blocks 0 to 3 by their types' data lengths.
    void vSetDataBlocks(const std::string& data);
    // Empty for type 0, else exactly the type's data length (zero bytes where
    // less was stored).
    std::string strGetDataBlock(std::uint8_t block) const;
    std::string GetDataBlock(std::uint8_t block) const;
    std::string strGetDataBlocks() const;

    void vSetPayloadLength();
    std::string strGetPayloadLength();

    static std::string strGetFrameCRC(const std::string& text);

    // The frame text of the packet; empty for command 0.
    std::string strCreateFrame();
    // Decodes a received frame text; command 0 when it cannot be decoded.
    void vParseFrame(const std::string& text);

    void vSetRawText(const std::string& text);
    std::string strGetRawText() const;
    void vSetCRCText(const std::string& text);
    std::string strGetCRCText() const;
    void vSetVersionText(const std::string& text);
    std::string strGetVersionText() const;
    // Exactly 8 hex characters set the value (ConversionError when not hex);
    // another length leaves it.
    void vSetIMCValue(const std::string& text);
    std::string strGetICDValues() const;
    std::string strGetIMCValue() const;
    void vSetCommandText(const std::string& text);
    std::string strGetCommandText() const;

private:
    void ParseAddressedFrame(const std::string& text);
};
