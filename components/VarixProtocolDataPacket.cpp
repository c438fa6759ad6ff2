#include "components/VarixProtocolDataPacket.h"

#include <algorithm>
#include <exception>

#include "core/Definitions.h"
#include "core/DovraHex.h"
#include "platform/Errors.h"

const char VarixCommandNames[VarixCommandCount][10] = {
    "NONE", "6",       "F",       "PNG",      "SET", "SET", "GET", "SLC", "SLR",
    "CHC",  "CFS",     "CFG",     "VER",      "VRS", "P2P_SET", "P2P_ACK", "P2P_NACK",
    "GCD",  "SCD",     "ICD",     "SAM",      "SDV", "GMD", "SMD", "IMC", "RST",
};

const char VarixCommandDescriptions[VarixCommandCount][64] = {
    "None",
    "ACK",
    "NACK",
    "PING",
    "Old SET",
    "SET",
    "GET",
    "SL Command",
    "SL Response",
    "Change Channel",
    "Get Safe-Mode Settings",
    "Set Safe-Mode Settings",
    "Get Version",
    "Set Version",
    "P2P Set",
    "P2P Ack",
    "P2P Nack",
    "Get Counter Data",
    "Set Counter Data",
    "Initial Counter Data",
    "Set Auto Mode",
    "Set Divider Value",
    "Get    Ombra Data",
    "Set    Ombra Data",
    "Initial    Ombra Data",
    "Reset Counter Ports",
};

const std::uint16_t VarixBlockDataLengths[VarixBlockTypeCount] = {0, 7, 7, 2, 18, 9};

namespace {

// Type characters of the frames, indexed by the block type code.
constexpr char kBlockTypeChars[] = "FF12FF";

// Zeroes a fixed-width field and stores as much of the text as fits.
template <std::size_t N>
void StoreText(std::array<char, N>& field, const std::string& text)
{
    field.fill('\0');
    std::copy_n(text.data(), std::min(N, text.size()), field.data());
}

// The field's text up to its first zero byte.
template <std::size_t N>
std::string FieldText(const std::array<char, N>& field)
{
    return std::string(field.begin(), std::find(field.begin(), field.end(), '\0'));
}

// Bounded cuts of a work text: every cut stops at the text's end.
std::string Part(const std::string& text, std::size_t pos, std::size_t count)
{
    return pos < text.size() ? text.substr(pos, count) : std::string();
}

void Remove(std::string& text, std::size_t count)
{
    text.erase(0, std::min(count, text.size()));
}

// True when `mnemonic` first occurs at the 0-based index `pos` of `text`.
bool FirstAt(const std::string& text, const char* mnemonic, std::size_t pos)
{
    return text.find(mnemonic) == pos;
}

std::string Hex8(std::uint32_t value)
{
    return DovraBase::IntToHexFixed(static_cast<int>(value), 8);
}

}  // namespace

std::string GetVarixCommandName(std::uint8_t code)
{
    return code < VarixCommandCount ? std::string(VarixCommandNames[code]) : std::string();
}

std::string GetVarixCommandDescription(std::uint8_t code)
{
    return code < VarixCommandCount ? std::string(VarixCommandDescriptions[code]) : std::string();
}

// ---------------------------------------------------------------------------
// TSafeModeSetting

std::string TSafeModeSetting::strGetModeText() const
{
    return DovraBase::IntToHexFixed(u8Mode, 1);
}

std::string TSafeModeSetting::strGetValueText() const
{
    return DovraBase::IntToHexFixed(static_cast<int>(u32Value), 4);
}

std::string TSafeModeSetting::strGetText() const
{
    return strGetModeText() + strGetValueText();
}

void TSafeModeSetting::vSetText(const std::string& text)
{
    if (text.size() != 5) {
        return;
    }
    const char modeChar = text[0];
    if (!DovraBase::IsDigit(modeChar)) {
        throw platform::ConversionError("'" + text.substr(0, 1) + "' is not a valid integer value",
                                        "TSafeModeSetting::vSetText");
    }
    const int mode = modeChar - '0';
    // Only the five safe modes have names; another mode is refused so that
    // no reader indexes the name table out of range.
    if (mode > 4) {
        throw platform::ConversionError("Invalid safe mode '" + text.substr(0, 1) + "'",
                                        "TSafeModeSetting::vSetText");
    }
    u8Mode = static_cast<std::uint8_t>(mode);
    u32Value = DovraBase::StringHexToInt(text.substr(1, 4));
}

// ---------------------------------------------------------------------------
// TChannelField

void TChannelField::vSetText(const std::string& text)
{
    vSetBand(Part(text, 0, 1));
    vSetChannel(Part(text, 1, 2));
}

std::string TChannelField::strGetText() const
{
    return strGetBand() + strGetChannel();
}

std::string TChannelField::strGetBand() const
{
    return FieldText(Band);
}

std::string TChannelField::strGetChannel() const
{
    return FieldText(Channel);
}

void TChannelField::vSetBand(const std::string& text)
{
    StoreText(Band, text);
}

void TChannelField::vSetChannel(const std::string& text)
{
    StoreText(Channel, text);
}

void TChannelField::vClear()
{
    Band.fill('\0');
    Channel.fill('\0');
}

// ---------------------------------------------------------------------------
// TP2PField

void TP2PField::vSetData(const std::string& data)
{
    StoreText(Data, data);
    const auto count = std::min(data.size(), Data.size());
    StoreText(Length, DovraBase::IntToHexFixed(static_cast<int>(count), 2));
}

void TP2PField::vSetTail(const std::string& tail)
{
    StoreText(Tail, tail);
}

std::string TP2PField::strGetData() const
{
    return FieldText(Data);
}

std::string TP2PField::strGetLength() const
{
    return FieldText(Length);
}

std::string TP2PField::strGetTail() const
{
    return FieldText(Tail);
}

std::string TP2PField::strGetText() const
{
    return strGetLength() + strGetData() + strGetTail();
}

void TP2PField::vSetText(const std::string& text)
{
    const std::size_t dataLength = text.size() >= 2 ? text.size() - 2 : 0;
    vSetData(text.substr(0, dataLength));
    vSetTail(text.substr(dataLength));
}

void TP2PField::vClear()
{
    Length.fill('\0');
    Data.fill('\0');
    Tail.fill('\0');
}

// ---------------------------------------------------------------------------
// TSLRField

void TSLRField::vSetText(const std::string& text)
{
    vSetLength(Part(text, 0, 2));
    vSetData(Part(text, 2, std::string::npos));
}

std::string TSLRField::strGetText() const
{
    return strGetLength() + strGetData();
}

std::string TSLRField::strGetLength() const
{
    return FieldText(Length);
}

std::string TSLRField::strGetData() const
{
    return FieldText(Data);
}

void TSLRField::vSetLength(const std::string& text)
{
    StoreText(Length, text);
}

void TSLRField::vSetData(const std::string& text)
{
    StoreText(Data, text);
}

void TSLRField::vClear()
{
    Length.fill('\0');
    Data.fill('\0');
}

// ---------------------------------------------------------------------------
// TVarixProtocolDataPacket

TVarixProtocolDataPacket::TVarixProtocolDataPacket()
{
    vClear();
}

void TVarixProtocolDataPacket::vClear()
{
    u8Command = vcNONE;
    u32SlaveAddress = 0;
    u32MasterAddress = 0;
    BlockTypes.fill(0);
    vSetBlockTypes("FFF");
    for (auto& block : DataBlocks) {
        block.fill('\0');
    }
    CommandText.fill('\0');
    u8CRCOK = 0;
}

void TVarixProtocolDataPacket::vSetCommand(std::uint8_t code)
{
    if (code < VarixCommandCount) {
        u8Command = code;
    }
}

void TVarixProtocolDataPacket::vSetSlaveAddress(const std::string& hex)
{
    try {
        u32SlaveAddress = DovraBase::StringHexToInt(hex);
    } catch (const platform::ConversionError&) {
        u32SlaveAddress = 0;
    }
}

void TVarixProtocolDataPacket::vSetMasterAddress(const std::string& hex)
{
    try {
        u32MasterAddress = DovraBase::StringHexToInt(hex);
    } catch (const platform::ConversionError&) {
        u32MasterAddress = 0;
    }
}

void TVarixProtocolDataPacket::vSetSlaveAddressValue(std::uint32_t value)
{
    u32SlaveAddress = value;
}

void TVarixProtocolDataPacket::vSetMasterAddressValue(std::uint32_t value)
{
    u32MasterAddress = value;
}

std::string TVarixProtocolDataPacket::strGetSlaveAddress() const
{
    return DovraBase::IntToHexFixed(static_cast<int>(u32SlaveAddress), 2);
}

std::string TVarixProtocolDataPacket::strGetMasterAddress() const
{
    return DovraBase::IntToHexFixed(static_cast<int>(u32MasterAddress), 2);
}

void TVarixProtocolDataPacket::vSetBlockType(std::uint8_t block, std::uint8_t type)
{
    // Only the six device types have a data length.
    if (block < VarixBlockCount && type < VarixBlockTypeCount) {
        BlockTypes[block] = type;
    }
}

void TVarixProtocolDataPacket::vSetBlockTypeChar(std::uint8_t block, char typeChar)
{
    if (block >= VarixBlockCount) {
        return;
    }
    switch (typeChar) {
    case '0':
    case 'F':
        BlockTypes[block] = 0;
        break;
    case '1':
        BlockTypes[block] = 2;
        break;
    case '2':
        BlockTypes[block] = 3;
        break;
    default:
        break;
    }
}

void TVarixProtocolDataPacket::vSetBlockTypes(const std::string& types)
{
    if (types.size() == 4) {
        for (std::uint8_t block = 0; block < 4; ++block) {
            vSetBlockTypeChar(block, types[block]);
        }
        return;
    }
    const std::size_t count = std::min<std::size_t>(types.size(), 3);
    for (std::size_t i = 0; i < count; ++i) {
        vSetBlockTypeChar(static_cast<std::uint8_t>(i + 1), types[i]);
    }
}

std::uint8_t TVarixProtocolDataPacket::u8GetBlockType(std::uint8_t block) const
{
    return block < VarixBlockCount ? BlockTypes[block] : 0;
}

std::string TVarixProtocolDataPacket::strGetBlockTypes() const
{
    std::string types;
    for (std::uint8_t block = 1; block < VarixBlockCount; ++block) {
        const std::uint8_t type = BlockTypes[block];
        types.push_back(type < VarixBlockTypeCount ? kBlockTypeChars[type] : 'F');
    }
    return types;
}

std::uint16_t TVarixProtocolDataPacket::u16GetBlockDataLength(std::uint8_t block) const
{
    if (block >= VarixBlockCount || BlockTypes[block] >= VarixBlockTypeCount) {
        return 0;
    }
    return VarixBlockDataLengths[BlockTypes[block]];
}

std::uint32_t TVarixProtocolDataPacket::u32GetDataLength() const
{
    std::uint32_t total = 0;
    for (std::uint8_t block = 0; block < VarixBlockCount; ++block) {
        total += u16GetBlockDataLength(block);
    }
    return total;
}

void TVarixProtocolDataPacket::vClearDataBlock(std::uint8_t block)
{
    if (block < VarixBlockCount) {
        DataBlocks[block].fill('\0');
    }
}

void TVarixProtocolDataPacket::vSetDataBlock(std::uint8_t block, const std::string& data)
{
    if (block < VarixBlockCount) {
        StoreText(DataBlocks[block], data);
    }
}

void TVarixProtocolDataPacket::vSetDataBlocks(const std::string& data)
{
    std::string rest = data;
    for (std::uint8_t block = 0; block < VarixBlockCount && !rest.empty(); ++block) {
        const std::uint16_t length = u16GetBlockDataLength(block);
        if (length == 0) {
            continue;
        }
        vSetDataBlock(block, rest.substr(0, length));
        Remove(rest, length);
    }
}

std::string TVarixProtocolDataPacket::strGetDataBlock(std::uint8_t block) const
{
    const std::uint16_t length = u16GetBlockDataLength(block);
    if (length == 0) {
        return std::string();
    }
    return std::string(DataBlocks[block].data(), std::min<std::size_t>(length, DataBlocks[block].size()));
}

std::string TVarixProtocolDataPacket::GetDataBlock(std::uint8_t block) const
{
    return strGetDataBlock(block);
}

std::string TVarixProtocolDataPacket::strGetDataBlocks() const
{
    std::string data;
    for (std::uint8_t block = 0; block < VarixBlockCount; ++block) {
        data += strGetDataBlock(block);
    }
    return data;
}

void TVarixProtocolDataPacket::vSetPayloadLength()
{
    switch (u8Command) {
    case vcPNG:
    case vcGET:
    case vcCFG:
    case vcVER:
    case vcGCD:
    case vcGMD:
    case vcRST:
        u32PayloadLength = 3;
        break;
    case vcOLD_SET:
        u32PayloadLength = 10;
        break;
    case vcSET:
    case vcSCD:
        u32PayloadLength = 3 + u32GetDataLength();
        break;
    case vcSLC:
        u32PayloadLength = 3 + static_cast<std::uint32_t>(P2PField.strGetText().size());
        break;
    case vcCHC:
        u32PayloadLength = 6;
        break;
    case vcCFS:
        u32PayloadLength = 8 + u32GetDataLength();
        break;
    case vcICD:
        u32PayloadLength = 16;
        break;
    case vcSDV:
        u32PayloadLength = 4;
        break;
    case vcSMD:
        u32PayloadLength = 12;
        break;
    default:
        u32PayloadLength = 0;
        break;
    }
}

std::string TVarixProtocolDataPacket::strGetPayloadLength()
{
    vSetPayloadLength();
    return DovraBase::IntToHexFixed(static_cast<int>(u32PayloadLength), 2);
}

std::string TVarixProtocolDataPacket::strGetFrameCRC(const std::string& text)
{
    return DovraBase::StringCRC16(text);
}

std::string TVarixProtocolDataPacket::strCreateFrame()
{
    if (u8Command == vcNONE || u8Command >= VarixCommandCount) {
        return std::string();
    }
    std::string frame = strGetSlaveAddress() + strGetMasterAddress();
    const std::string mnemonic = VarixCommandNames[u8Command];
    bool withCRC = true;
    switch (u8Command) {
    case vcACK:
    case vcNACK:
        frame += mnemonic;
        withCRC = false;
        break;
    case vcPNG:
    case vcGET:
    case vcCFG:
    case vcVER:
    case vcGCD:
    case vcGMD:
    case vcRST:
        frame += strGetPayloadLength() + mnemonic;
        break;
    case vcOLD_SET:
        frame += strGetPayloadLength() + mnemonic + strGetDataBlock(0);
        break;
    case vcSET:
    case vcSCD:
        frame += strGetBlockTypes() + strGetPayloadLength() + mnemonic + strGetDataBlocks();
        break;
    case vcSLC:
        frame += strGetBlockTypes() + strGetPayloadLength() + mnemonic + P2PField.strGetText();
        break;
    case vcSLR:
        frame += strGetBlockTypes() + strGetPayloadLength() + mnemonic + SLRField.strGetText();
        break;
    case vcCHC:
        frame += strGetBlockTypes() + strGetPayloadLength() + mnemonic + ChannelField.strGetText();
        break;
    case vcCFS:
        frame += strGetBlockTypes() + strGetPayloadLength() + mnemonic + SafeModeSetting.strGetText() +
                 strGetDataBlocks();
        break;
    case vcICD:
        frame += strGetBlockTypes() + strGetPayloadLength() + mnemonic + strGetICDValues() + strGetDataBlocks();
        break;
    case vcSMD:
        frame += strGetPayloadLength() + mnemonic + strGetDataBlocks();
        break;
    case vcIMC:
        frame += strGetPayloadLength() + mnemonic + strGetIMCValue();
        break;
    default:
        // VRS, P2P_SET, P2P_ACK, P2P_NACK, SAM, SDV: the two addresses alone.
        withCRC = false;
        break;
    }
    if (withCRC) {
        frame += strGetFrameCRC(frame);
    }
    return frame;
}

bool IsVarixFrameFrom(const std::string& text, std::uint32_t slaveAddress, std::uint32_t masterAddress)
{
    if (text.size() < 5) return false;
    const std::string slave = text.substr(0, 2);
    const std::string master = text.substr(2, 2);
    return DovraBase::IsHexString(slave) && DovraBase::IsHexString(master) &&
           DovraBase::StringHexToInt(slave) == slaveAddress && DovraBase::StringHexToInt(master) == masterAddress;
}

void TVarixProtocolDataPacket::vParseFrame(const std::string& text)
{
    vClear();
    vSetRawText(text);
    if (text == "6") {
        u8Command = vcP2P_ACK;
        return;
    }
    if (text == "F") {
        u8Command = vcP2P_NACK;
        return;
    }
    // The line protocol is text and carries no zero byte; the decoded fields
    // end at one, so such a frame could not be held as it came.
    if (text.find('\0') != std::string::npos) return;
    try {
        ParseAddressedFrame(text);
    } catch (const std::exception&) {
        // What was stored before the error stays; the frame is not decoded.
        u8Command = vcNONE;
    }
    // A P2P_SET text is only recognised by its first two hex digits equalling
    // its length less 9. Valid frames can match that too (a SET reply from
    // slave 0x0E is 23 characters), so it is tested only after the normal
    // decode has failed.
    if (u8Command == vcNONE && text.size() >= 16 && DovraBase::IsHexString(text.substr(0, 2)) &&
        DovraBase::StringHexToInt(text.substr(0, 2)) == text.size() - 9) {
        vClear();
        u8Command = vcP2P_SET;
    }
}

void TVarixProtocolDataPacket::ParseAddressedFrame(const std::string& text)
{
    u8Command = vcNONE;
    if (text.size() < 5) {
        return;
    }
    std::string rest = text;
    if (rest.starts_with(STX)) {
        rest.erase(0, STX.size());
    }
    if (rest.ends_with(ETX)) {
        rest.resize(rest.size() - ETX.size());
    }
    if (rest.size() < 4 || !DovraBase::IsHexString(rest.substr(0, 2)) ||
        !DovraBase::IsHexString(rest.substr(2, 2))) {
        return;
    }
    vSetSlaveAddress(rest.substr(0, 2));
    vSetMasterAddress(rest.substr(2, 2));
    Remove(rest, 4);

    if (rest.size() == 1) {
        if (rest == "6") {
            u8Command = vcACK;
        } else if (rest == "F") {
            u8Command = vcNACK;
        }
        return;
    }
    // Too short to hold a CRC.
    if (rest.size() < 4) {
        return;
    }
    const std::string crcText = rest.substr(rest.size() - 4);
    vSetCRCText(crcText);
    rest.resize(rest.size() - 4);
    // The CRC covers the text as handed in, start and end bytes included.
    u8CRCOK = strGetFrameCRC(text.substr(0, text.size() - 4)) == crcText ? 1 : 0;
    if (u8CRCOK == 0) {
        return;
    }

    if (FirstAt(rest, "GET", 2)) {
        u8Command = vcGET;
    } else if (FirstAt(rest, "PNG", 2)) {
        u8Command = vcPNG;
    } else if (FirstAt(rest, "CFG", 2)) {
        u8Command = vcCFG;
    } else if (FirstAt(rest, "SET", 2)) {
        // The old layout carries block 0 alone, 7 characters as a Varix 100/200 block.
        vSetBlockType(0, 1);
        Remove(rest, 5);
        vSetDataBlocks(rest);
        u8Command = vcOLD_SET;
    } else if (FirstAt(rest, "SET", 5)) {
        u8Command = vcSET;
        vSetBlockType(0, 1);
        vSetBlockTypes(rest.substr(0, 3));
        Remove(rest, 8);
        vSetDataBlocks(rest);
    } else if (FirstAt(rest, "SLC", 5)) {
        vSetBlockTypes(rest.substr(0, 3));
        Remove(rest, 8);
        if (rest.size() < 4) {
            return;  // no room for the field's length and tail
        }
        u8Command = vcSLC;
        vSetCommandText(rest);
    } else if (FirstAt(rest, "SLR", 5)) {
        vSetBlockTypes(rest.substr(0, 3));
        Remove(rest, 8);
        if (rest.size() < 2) {
            return;  // no room for the field's length
        }
        SLRField.vSetText(rest);
        u8Command = vcSLR;
    } else if (FirstAt(rest, "CHC", 5)) {
        vSetBlockTypes(rest.substr(0, 3));
        Remove(rest, 8);
        if (rest.size() < 3) {
            return;  // no room for band and channel
        }
        u8Command = vcCHC;
        vSetCommandText(rest);
    } else if (FirstAt(rest, "CFS", 5)) {
        vSetBlockType(0, 1);
        vSetBlockTypes(rest.substr(0, 3));
        Remove(rest, 8);
        SafeModeSetting.vSetText(rest.substr(0, 5));
        Remove(rest, 5);
        if (rest.size() >= 7) {
            vSetDataBlocks(rest);
            u8Command = vcCFS;
        }
    } else if (FirstAt(rest, "VRS", 5)) {
        u8Command = vcVRS;
        vSetBlockTypes(rest.substr(0, 3));
        Remove(rest, 8);
        vSetVersionText(rest);
    } else if (FirstAt(rest, "GCD", 2)) {
        u8Command = vcGCD;
    } else if (FirstAt(rest, "SCD", 5)) {
        u8Command = vcSCD;
        vSetBlockType(0, 4);
        vSetBlockTypes(rest.substr(0, 3));
        Remove(rest, 8);
        vSetDataBlocks(rest);
    } else if (FirstAt(rest, "SMD", 2)) {
        u8Command = vcSMD;
        vSetBlockType(0, 5);
        Remove(rest, 5);
        vSetDataBlocks(rest);
    } else if (FirstAt(rest, "GMD", 2)) {
        u8Command = vcGMD;
        vSetBlockType(0, 5);
    } else if (FirstAt(rest, "IMC", 2)) {
        Remove(rest, 5);
        if (rest.size() < 8) {
            return;  // no room for the value
        }
        u8Command = vcIMC;
        vSetBlockType(0, 5);
        vSetIMCValue(rest);
    } else if (FirstAt(rest, "RST", 2)) {
        u8Command = vcRST;
        vSetBlockType(0, 4);
    }
}

void TVarixProtocolDataPacket::vSetRawText(const std::string& text)
{
    StoreText(RawText, text);
}

std::string TVarixProtocolDataPacket::strGetRawText() const
{
    return FieldText(RawText);
}

void TVarixProtocolDataPacket::vSetCRCText(const std::string& text)
{
    StoreText(CRCText, text);
}

std::string TVarixProtocolDataPacket::strGetCRCText() const
{
    return FieldText(CRCText);
}

void TVarixProtocolDataPacket::vSetVersionText(const std::string& text)
{
    StoreText(VersionText, text);
}

std::string TVarixProtocolDataPacket::strGetVersionText() const
{
    return FieldText(VersionText);
}

void TVarixProtocolDataPacket::vSetIMCValue(const std::string& text)
{
    if (text.size() == 8) {
        u32IMCValue = DovraBase::StringHexToInt(text);
    }
}

std::string TVarixProtocolDataPacket::strGetICDValues() const
{
    return Hex8(ICDValues[0]) + Hex8(ICDValues[1]);
}

std::string TVarixProtocolDataPacket::strGetIMCValue() const
{
    return Hex8(u32IMCValue);
}

void TVarixProtocolDataPacket::vSetCommandText(const std::string& text)
{
    ChannelField.vClear();
    P2PField.vClear();
    if (u8Command == vcSLC) {
        // The text starts with the field's own 2 length characters: data and
        // tail follow them, so the data is not taken to include the length.
        P2PField.vSetText(Part(text, 2, std::string::npos));
        StoreText(P2PField.Length, Part(text, 0, 2));
    } else if (u8Command == vcCHC) {
        ChannelField.vSetText(text);
    }
    StoreText(CommandText, text);
}

std::string TVarixProtocolDataPacket::strGetCommandText() const
{
    return FieldText(CommandText);
}
