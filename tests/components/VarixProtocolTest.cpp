// Device protocol frames: building, decoding, the component around the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "components/VarixProtocol.h"
#include "components/VarixProtocolDataPacket.h"
#include "core/Definitions.h"
#include "core/DovraHex.h"
#include "platform/Errors.h"

namespace {

// A frame head followed by its device-frame CRC.
std::string WithCRC(const std::string& head)
{
    return head + DovraBase::StringCRC16(head);
}

TVarixProtocolDataPacket Parsed(const std::string& text)
{
    TVarixProtocolDataPacket packet;
    packet.vParseFrame(text);
    return packet;
}

// Fills a fresh record with every field that a command can carry.
TVarixProtocolDataPacket RequestFor(std::uint8_t command, std::uint32_t slave, std::uint32_t master)
{
    TVarixProtocolDataPacket p;
    p.vSetCommand(command);
    p.vSetSlaveAddressValue(slave);
    p.vSetMasterAddressValue(master);
    switch (command) {
    case vcSCD:
        p.vSetBlockType(0, 4);
        break;
    case vcSMD:
        p.vSetBlockType(0, 5);
        break;
    default:
        p.vSetBlockType(0, 1);
        break;
    }
    if (command != vcSMD && command != vcOLD_SET) {
        p.vSetBlockTypes("1F2");
    }
    // Data of every block's length, with a byte above 0x7F in block 0.
    p.vSetDataBlocks("A\xB5" "CDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    p.SafeModeSetting.u8Mode = 3;
    p.SafeModeSetting.u32Value = 0x1E0;
    p.ChannelField.vSetText("20C");
    p.P2PField.vSetData("SL**>");
    p.P2PField.vSetTail("00");
    p.SLRField.vSetText("05OK*>*");
    p.ICDValues = {0x12345678, 0x9ABCDEF0};
    p.u32IMCValue = 0xDEADBEEF;
    return p;
}

// Invariants that hold after decoding any text.
void ExpectSane(TVarixProtocolDataPacket& p, const std::string& text)
{
    ASSERT_LT(p.u8Command, VarixCommandCount) << testing::PrintToString(text);
    for (std::uint8_t block = 0; block < VarixBlockCount; ++block) {
        ASSERT_LT(p.u8GetBlockType(block), VarixBlockTypeCount);
        ASSERT_EQ(p.strGetDataBlock(block).size(), p.u16GetBlockDataLength(block));
    }
    ASSERT_LE(p.SafeModeSetting.u8Mode, 4);
    const bool unchecked = p.u8Command == vcNONE || p.u8Command == vcACK || p.u8Command == vcNACK ||
                           p.u8Command == vcP2P_SET || p.u8Command == vcP2P_ACK || p.u8Command == vcP2P_NACK;
    if (!unchecked) {
        ASSERT_EQ(p.u8CRCOK, 1) << testing::PrintToString(text);
    }
    ASSERT_LE(p.strGetRawText().size(), 128u);
    (void)p.strCreateFrame();
}

}  // namespace

TEST(VarixFrame, BuildsGoldenFrames)
{
    const struct {
        const char* name;
        std::function<void(TVarixProtocolDataPacket&)> fill;
        std::string frame;
    } cases[] = {
        {"GET slave 1 from master 0",
         [](auto& p) {
             p.vSetCommand(vcGET);
             p.vSetSlaveAddress("01");
             p.vSetMasterAddress("00");
         },
         "010003GETDF05"},
        {"SET to a Varix 100",
         [](auto& p) {
             p.vSetCommand(vcSET);
             p.vSetSlaveAddress("01");
             p.vSetMasterAddress("00");
             p.vSetBlockTypes("FFF");
             p.vSetBlockType(0, 1);
             p.vSetDataBlocks("1000000");
         },
         "0100FFF0ASET10000000F75"},
        {"no command", [](auto&) {}, ""},
        {"VRS is the addresses alone", [](auto& p) { p.vSetCommand(vcVRS); p.vSetSlaveAddress("01"); }, "0100"},
        {"SDV is the addresses alone", [](auto& p) { p.vSetCommand(vcSDV); p.vSetSlaveAddress("01"); }, "0100"},
        {"ACK", [](auto& p) { p.vSetCommand(vcACK); p.vSetSlaveAddress("01"); }, "01006"},
        {"NACK", [](auto& p) { p.vSetCommand(vcNACK); p.vSetSlaveAddress("01"); }, "0100F"},
        {"SLC of the channel selector",
         [](auto& p) {
             p.vSetCommand(vcSLC);
             p.vSetSlaveAddress("01");
             p.P2PField.vSetData("SL**>");
             p.P2PField.vSetTail("00");
         },
         WithCRC("0100FFF0CSLC05SL**>00")},
        {"CHC band 1 channel 0A",
         [](auto& p) {
             p.vSetCommand(vcCHC);
             p.vSetSlaveAddress("0e");
             p.vSetMasterAddress("FF");
             p.ChannelField.vSetText("10A");
         },
         WithCRC("0EFFFFF06CHC10A")},
        {"CFS with a Varix 100 base",
         [](auto& p) {
             p.vSetCommand(vcCFS);
             p.vSetSlaveAddress("01");
             p.SafeModeSetting.u8Mode = 2;
             p.SafeModeSetting.u32Value = 0x3C;
             p.vSetBlockType(0, 1);
             p.vSetDataBlock(0, "1234567");
         },
         WithCRC("0100FFF0FCFS2003C1234567")},
        {"ICD sends length 16", [](auto& p) { p.vSetCommand(vcICD); p.vSetSlaveAddress("01"); },
         WithCRC("0100FFF10ICD0000000000000000")},
        {"SLR sends length 0", [](auto& p) { p.vSetCommand(vcSLR); p.vSetSlaveAddress("01"); p.SLRField.vSetText("03ab"); },
         WithCRC("0100FFF00SLR03ab")},
        {"IMC sends length 0",
         [](auto& p) {
             p.vSetCommand(vcIMC);
             p.vSetSlaveAddress("01");
             p.u32IMCValue = 0xABC;
         },
         WithCRC("010000IMC00000ABC")},
        {"SMD of an Ombra", [](auto& p) { p.vSetCommand(vcSMD); p.vSetSlaveAddress("01"); p.vSetBlockType(0, 5); p.vSetDataBlocks("123456789"); },
         WithCRC("01000CSMD123456789")},
    };
    for (const auto& c : cases) {
        TVarixProtocolDataPacket packet;
        c.fill(packet);
        EXPECT_EQ(packet.strCreateFrame(), c.frame) << c.name;
    }
}

TEST(VarixFrame, DecodesGoldenTexts)
{
    const struct {
        std::string text;
        int command;
        std::uint32_t slave;
        std::uint32_t master;
        int crcOk;
    } cases[] = {
        {"010003GETDF05", vcGET, 1, 0, 1},
        {"010003GETdf05", vcNONE, 1, 0, 0},
        {"0100FFF0ASET10000000F75", vcSET, 1, 0, 1},
        {"6", vcP2P_ACK, 0, 0, 0},
        {"F", vcP2P_NACK, 0, 0, 0},
        {"01006", vcACK, 1, 0, 0},
        {"0100F", vcNACK, 1, 0, 0},
        {"0a0bF", vcNACK, 10, 11, 0},
        {STX + "01006" + ETX, vcACK, 1, 0, 0},
        // The CRC covers the text as handed in, start and end bytes included.
        {STX + "010003GETDF05" + ETX, vcNONE, 1, 0, 0},
        {"01007", vcNONE, 1, 0, 0},
        {"", vcNONE, 0, 0, 0},
        {"66", vcNONE, 0, 0, 0},
        {"0100", vcNONE, 0, 0, 0},
        {"ZZ006", vcNONE, 0, 0, 0},
        {"01\xB0" "06", vcNONE, 0, 0, 0},
        {"0100FFF", vcNONE, 1, 0, 0},
        // Mnemonics that the decoder does not know.
        {WithCRC("010003VER"), vcNONE, 1, 0, 1},
        {WithCRC("0100FFF10ICD0000000000000000"), vcNONE, 1, 0, 1},
        {WithCRC("010003XYZ"), vcNONE, 1, 0, 1},
        {WithCRC("010003PNG"), vcPNG, 1, 0, 1},
        {WithCRC("010003CFG"), vcCFG, 1, 0, 1},
        {WithCRC("010003GCD"), vcGCD, 1, 0, 1},
        {WithCRC("010003GMD"), vcGMD, 1, 0, 1},
        {WithCRC("010003RST"), vcRST, 1, 0, 1},
        {WithCRC("0100FFF08VRSv1.23"), vcVRS, 1, 0, 1},
        // The mnemonic counts only where it first occurs.
        {WithCRC("0100GETGET"), vcNONE, 1, 0, 1},
    };
    for (const auto& c : cases) {
        const auto p = Parsed(c.text);
        EXPECT_EQ(p.u8Command, c.command) << testing::PrintToString(c.text);
        EXPECT_EQ(p.u32SlaveAddress, c.slave) << testing::PrintToString(c.text);
        EXPECT_EQ(p.u32MasterAddress, c.master) << testing::PrintToString(c.text);
        EXPECT_EQ(p.u8CRCOK, c.crcOk) << testing::PrintToString(c.text);
        EXPECT_EQ(p.strGetRawText(), c.text.substr(0, 128));
    }
    EXPECT_EQ(Parsed(WithCRC("0100FFF08VRSv1.23")).strGetVersionText(), "v1.23");
    EXPECT_EQ(Parsed("0100FFF0ASET10000000F75").strGetCRCText(), "0F75");
}

TEST(VarixFrame, ValidReplyIsNotTakenForP2PSet)
{
    // 23 characters, first byte 0x0E = 23 - 9, correct CRC: a SET reply of slave 0x0E.
    const auto p = Parsed("0E00FFF0ASET10000002555");
    EXPECT_EQ(p.u8Command, vcSET);
    EXPECT_EQ(p.u32SlaveAddress, 0x0Eu);
    EXPECT_EQ(p.u8CRCOK, 1);
    EXPECT_EQ(p.strGetDataBlock(0), "1000000");

    // Texts that decode to nothing else are still P2P_SET.
    EXPECT_EQ(Parsed("0E" + std::string(21, 'X')).u8Command, vcP2P_SET);
    EXPECT_EQ(Parsed("0E00FFF0ASET10000002556").u8Command, vcP2P_SET);  // bad CRC
    EXPECT_EQ(Parsed("07" + std::string(14, '?')).u8Command, vcP2P_SET);
    EXPECT_EQ(Parsed("07" + std::string(13, '?')).u8Command, vcNONE);  // 15 characters: too short
    // Not starting with two hex digits: no P2P_SET, no exception.
    EXPECT_EQ(Parsed(STX + "0E" + std::string(20, 'X')).u8Command, vcNONE);
    EXPECT_EQ(Parsed("\xB0" "E" + std::string(21, 'X')).u8Command, vcNONE);
}

TEST(VarixFrame, SplitsReplyDataByBlockTypes)
{
    const std::string data16 = "ABCDEFGHIJKLMNOP";
    auto p = Parsed(WithCRC("01001F213SET" + data16));
    ASSERT_EQ(p.u8Command, vcSET);
    EXPECT_EQ(p.strGetBlockTypes(), "1F2");
    EXPECT_EQ(p.u8GetBlockType(0), 1);
    EXPECT_EQ(p.strGetDataBlock(0), "ABCDEFG");
    EXPECT_EQ(p.strGetDataBlock(1), "HIJKLMN");
    EXPECT_EQ(p.strGetDataBlock(2), "");
    EXPECT_EQ(p.strGetDataBlock(3), "OP");

    // Short data: block 1 gets what is left, padded with zero bytes.
    p = Parsed(WithCRC("01001F213SETABCDEFGHIJ"));
    ASSERT_EQ(p.u8Command, vcSET);
    EXPECT_EQ(p.strGetDataBlock(1), std::string("HIJ\0\0\0\0", 7));
    EXPECT_EQ(p.strGetDataBlock(3), std::string("\0\0", 2));

    // SCD and SMD give block 0 the counter and Ombra types.
    p = Parsed(WithCRC("0100FFF15SCD" + std::string(18, '7')));
    EXPECT_EQ(p.u8Command, vcSCD);
    EXPECT_EQ(p.strGetDataBlock(0), std::string(18, '7'));
    p = Parsed(WithCRC("01000CSMD123456789"));
    EXPECT_EQ(p.u8Command, vcSMD);
    EXPECT_EQ(p.strGetDataBlock(0), "123456789");
}

TEST(VarixFrame, SafeModeReplies)
{
    auto p = Parsed(WithCRC("0100FFF0FCFS2003C123456"));
    EXPECT_EQ(p.u8Command, vcNONE) << "6 data characters";
    p = Parsed(WithCRC("0100FFF0FCFS2003C1234567"));
    EXPECT_EQ(p.u8Command, vcCFS);
    EXPECT_EQ(p.strGetDataBlock(0), "1234567");
    EXPECT_EQ(p.SafeModeSetting.u8Mode, 2);
    EXPECT_EQ(p.SafeModeSetting.u32Value, 0x3Cu);

    // A mode digit outside 0 to 4, or no digit, fails the decode.
    for (const char mode : {'5', '9', 'A', 'x', '\xB4'}) {
        p = Parsed(WithCRC(std::string("0100FFF0FCFS") + mode + "003C1234567"));
        EXPECT_EQ(p.u8Command, vcNONE) << mode;
        EXPECT_LE(p.SafeModeSetting.u8Mode, 4);
    }
    // A value that is not hex fails as well.
    EXPECT_EQ(Parsed(WithCRC("0100FFF0FCFS200G01234567")).u8Command, vcNONE);
}

TEST(VarixFrame, FramesTooShortForTheirCommandDecodeToNothing)
{
    const struct {
        std::string head;
        int command;
    } cases[] = {
        {"0100FFF06CHC10A", vcCHC},  {"0100FFF06CHC10", vcNONE},
        {"0100FFF0CSLC0500", vcSLC}, {"0100FFF0CSLC050", vcNONE},
        {"0100FFF00SLR03", vcSLR},   {"0100FFF00SLR0", vcNONE},
        {"010000IMC00000ABC", vcIMC}, {"010000IMC0000ABC", vcNONE},
        {"0100FFF0FCFS2003", vcNONE}, {"0100FFF0FCFS", vcNONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(WithCRC(c.head)).u8Command, c.command) << c.head;
    }
    // Rests after the addresses of 2 to 4 characters cannot hold a CRC and a mnemonic.
    for (const std::string& text : std::vector<std::string>{"010012", "0100123", "01001234", STX + "0100" + ETX}) {
        EXPECT_EQ(Parsed(text).u8Command, vcNONE) << text;
    }
    // Exactly a CRC after the addresses: checked, but no mnemonic.
    auto p = Parsed(WithCRC("0100"));
    EXPECT_EQ(p.u8Command, vcNONE);
    EXPECT_EQ(p.u8CRCOK, 1);
    // An IMC value that is not hex fails the decode.
    EXPECT_EQ(Parsed(WithCRC("010000IMC0000G0AB")).u8Command, vcNONE);
}

// No frame of the line protocol holds a zero byte, and the decoded text
// fields end at one: a text with a zero byte anywhere decodes to nothing,
// even under a correct CRC (the CRC is computed over the zero byte too).
TEST(VarixFrame, TextsWithAZeroByteDecodeToNothing)
{
    const std::string zero(1, '\0');
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"in the SLC data", WithCRC("0100FFF0CSLC05" + zero + zero + "00")},
        {"first in the SLC data", WithCRC("0100FFF0CSLC0=" + zero + std::string(40, 'A'))},
        {"in the SET data", WithCRC("0100FFF0ASET" + zero + std::string(13, '0'))},
        {"after GET", WithCRC("010003GET" + zero)},
        {"in a P2P SET length", std::string("07") + zero + std::string(13, '0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parsed(c.text).u8Command, vcNONE) << c.name;
    }
    // Without the zero bytes the same SLC decodes.
    EXPECT_EQ(Parsed(WithCRC("0100FFF0CSLC050000")).u8Command, vcSLC);
}

TEST(VarixPacket, RecordOperations)
{
    TVarixProtocolDataPacket p;
    p.vSetCommand(vcGET);
    p.vSetCommand(26);
    p.vSetCommand(255);
    EXPECT_EQ(p.u8Command, vcGET);

    p.vSetBlockTypes("0F12");
    EXPECT_EQ(p.u8GetBlockType(0), 0);
    EXPECT_EQ(p.u8GetBlockType(1), 0);
    EXPECT_EQ(p.u8GetBlockType(2), 2);
    EXPECT_EQ(p.u8GetBlockType(3), 3);
    EXPECT_EQ(p.strGetBlockTypes(), "F12");
    p.vSetBlockTypes("X");  // unknown character: block 1 stays
    p.vSetBlockTypes("");
    EXPECT_EQ(p.strGetBlockTypes(), "F12");

    // Type codes above 5 are ignored; a stored one indexes nothing.
    p.vSetBlockType(0, 4);
    p.vSetBlockType(0, 6);
    p.vSetBlockType(4, 1);
    EXPECT_EQ(p.u8GetBlockType(0), 4);
    EXPECT_EQ(p.u32GetDataLength(), 18u + 7 + 2);
    p.BlockTypes[1] = 200;
    EXPECT_EQ(p.u16GetBlockDataLength(1), 0);
    EXPECT_EQ(p.strGetBlockTypes(), "F12");
    EXPECT_EQ(p.strGetDataBlock(9), "");

    p.vSetDataBlock(0, std::string(30, 'x'));
    EXPECT_EQ(p.strGetDataBlock(0), std::string(18, 'x'));

    p.vSetSlaveAddress("zz");
    EXPECT_EQ(p.u32SlaveAddress, 0u);
    p.vSetSlaveAddress("1F");
    EXPECT_EQ(p.strGetSlaveAddress(), "1F");
    p.vSetMasterAddressValue(0x1FF);  // written as 2 digits, the leftmost kept
    EXPECT_EQ(p.strGetMasterAddress(), "1F");

    p.vSetVersionText("v1.20.7");
    EXPECT_EQ(p.strGetVersionText(), "v1.20");
    p.vSetRawText(std::string(200, 'r'));
    EXPECT_EQ(p.strGetRawText().size(), 128u);
    p.vSetIMCValue("1234");
    EXPECT_EQ(p.u32IMCValue, 0u);
    EXPECT_THROW(p.vSetIMCValue("1234567G"), platform::ConversionError);
    p.vSetIMCValue("0000abcd");
    EXPECT_EQ(p.strGetIMCValue(), "0000ABCD");

    // vClear leaves the received fields of earlier frames alone.
    p.vSetCRCText("ABCD");
    p.vClear();
    EXPECT_EQ(p.u8Command, vcNONE);
    EXPECT_EQ(p.u32SlaveAddress, 0u);
    EXPECT_EQ(p.strGetBlockTypes(), "FFF");
    EXPECT_EQ(p.u8GetBlockType(0), 0);
    EXPECT_EQ(p.strGetVersionText(), "v1.20");
    EXPECT_EQ(p.strGetCRCText(), "ABCD");
    EXPECT_EQ(p.strGetRawText().size(), 128u);

    EXPECT_EQ(GetVarixCommandName(vcP2P_NACK), "P2P_NACK");
    EXPECT_EQ(GetVarixCommandDescription(vcGMD), "Get    Ombra Data");
    EXPECT_EQ(GetVarixCommandName(26), "");
}

TEST(VarixPacket, FieldTypesStayInsideTheirWidths)
{
    TSafeModeSetting s;
    EXPECT_EQ(s.strGetText(), "10000");
    s.u8Mode = 2;
    s.u32Value = 0x0123;
    EXPECT_EQ(s.strGetText(), "20123");
    s.u32Value = 0x12345;
    EXPECT_EQ(s.strGetValueText(), "1234");
    for (const std::string text : {"2012", "201234", ""}) {
        TSafeModeSetting t;
        t.vSetText(text);
        EXPECT_EQ(t.strGetText(), "10000") << text;
    }
    TSafeModeSetting t;
    t.vSetText("4ffff");
    EXPECT_EQ(t.strGetText(), "4FFFF");
    EXPECT_THROW(t.vSetText("7FFFF"), platform::ConversionError);
    EXPECT_EQ(t.strGetText(), "4FFFF");
    EXPECT_THROW(t.vSetText("3zzzz"), platform::ConversionError);
    EXPECT_EQ(t.u8Mode, 3) << "a bad value after a good mode keeps the mode";

    TP2PField p2p;
    p2p.vSetData(std::string(60, 'd'));
    EXPECT_EQ(p2p.strGetLength(), "32");
    EXPECT_EQ(p2p.strGetData(), std::string(50, 'd'));
    p2p.vSetText("SL**>00");
    EXPECT_EQ(p2p.strGetText(), "05SL**>00");
    for (const std::string text : {"", "0", "00"}) {
        p2p.vSetText(text);
        EXPECT_EQ(p2p.strGetData(), "");
        EXPECT_EQ(p2p.strGetTail(), text);
    }

    TSLRField slr;
    slr.vSetText("1");
    EXPECT_EQ(slr.strGetText(), "1");
    slr.vSetText("05" + std::string(70, 's'));
    EXPECT_EQ(slr.strGetData().size(), 50u);
    EXPECT_EQ(slr.strGetLength(), "05");

    TChannelField channel;
    channel.vSetText("30B");
    EXPECT_EQ(channel.strGetBand(), "3");
    EXPECT_EQ(channel.strGetChannel(), "0B");
    channel.vSetText("1");
    EXPECT_EQ(channel.strGetText(), "1");
    channel.vSetText("");
    EXPECT_EQ(channel.strGetText(), "");
}

TEST(VarixFrame, EveryBuildableCommandRoundTrips)
{
    // Commands whose frames the decoder does not read back (sent only, or
    // mnemonics it does not know) decode to 0.
    const std::vector<int> undecoded = {vcNONE, vcVER, vcVRS, vcP2P_SET, vcP2P_ACK, vcP2P_NACK, vcICD, vcSAM, vcSDV};
    for (int command = 0; command < VarixCommandCount; ++command) {
        const bool decoded = std::find(undecoded.begin(), undecoded.end(), command) == undecoded.end();
        for (std::uint32_t slave = 0; slave < 256; ++slave) {
            for (const std::uint32_t master : {0x00u, 0x0Eu, 0xFFu}) {
                auto sent = RequestFor(static_cast<std::uint8_t>(command), slave, master);
                const std::string frame = sent.strCreateFrame();
                const auto got = Parsed(frame);
                const std::string where = GetVarixCommandName(static_cast<std::uint8_t>(command)) + " " +
                                          testing::PrintToString(frame);
                if (!decoded) {
                    // An undecoded text whose first byte equals its length less 9 reads as P2P_SET.
                    const bool p2pSet = frame.size() >= 16 && slave == frame.size() - 9;
                    ASSERT_EQ(got.u8Command, p2pSet ? vcP2P_SET : vcNONE) << where;
                    continue;
                }
                ASSERT_EQ(got.u8Command, command) << where;
                ASSERT_EQ(got.u32SlaveAddress, slave) << where;
                ASSERT_EQ(got.u32MasterAddress, master) << where;
                if (command == vcACK || command == vcNACK) {
                    continue;
                }
                ASSERT_EQ(got.u8CRCOK, 1) << where;
                switch (command) {
                case vcOLD_SET:
                    ASSERT_EQ(got.strGetDataBlock(0), sent.strGetDataBlock(0)) << where;
                    break;
                case vcSET:
                case vcSCD:
                case vcSMD:
                case vcCFS:
                    ASSERT_EQ(got.strGetBlockTypes(), sent.strGetBlockTypes()) << where;
                    for (std::uint8_t block = 0; block < VarixBlockCount; ++block) {
                        ASSERT_EQ(got.u8GetBlockType(block), sent.u8GetBlockType(block)) << where;
                        ASSERT_EQ(got.strGetDataBlock(block), sent.strGetDataBlock(block)) << where;
                    }
                    if (command == vcCFS) {
                        ASSERT_EQ(got.SafeModeSetting.strGetText(), sent.SafeModeSetting.strGetText()) << where;
                    }
                    break;
                case vcSLC:
                    ASSERT_EQ(got.P2PField.strGetText(), sent.P2PField.strGetText()) << where;
                    ASSERT_EQ(got.P2PField.strGetData(), "SL**>") << where;
                    ASSERT_EQ(got.strGetCommandText(), sent.P2PField.strGetText()) << where;
                    break;
                case vcSLR:
                    ASSERT_EQ(got.SLRField.strGetText(), sent.SLRField.strGetText()) << where;
                    break;
                case vcCHC:
                    ASSERT_EQ(got.ChannelField.strGetText(), "20C") << where;
                    break;
                case vcIMC:
                    ASSERT_EQ(got.u32IMCValue, 0xDEADBEEFu) << where;
                    break;
                default:
                    break;
                }
            }
        }
    }
}

TEST(VarixFrame, TruncatedAndMalformedTextsNeverBreakTheDecoder)
{
    std::vector<std::string> frames;
    for (int command = 1; command < VarixCommandCount; ++command) {
        frames.push_back(RequestFor(static_cast<std::uint8_t>(command), 0x0E, 0x00).strCreateFrame());
    }
    for (const auto& frame : frames) {
        for (std::size_t n = 0; n <= frame.size(); ++n) {
            const std::string prefix = frame.substr(0, n);
            for (const std::string& text : {prefix, WithCRC(prefix), STX + prefix, prefix + ETX,
                                            STX + WithCRC(prefix) + ETX}) {
                auto p = Parsed(text);
                ExpectSane(p, text);
            }
        }
    }

    // Bounded fuzz with a fixed seed: random bytes, mutated frames, and
    // random bodies behind a known head with a correct CRC (so that the
    // field decoders see them).
    std::mt19937 random(0x5EED);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const char alphabet[] = "0123456789ABCDEFabcdef6FGSETPNGCFSLRCHVIMD\x02\x03\x80\xFF\x00 ";
    const std::vector<std::string> heads = {"0100FFF0ASET", "010003GET", "0100FFF0CSLC", "0100FFF00SLR",
                                            "0100FFF06CHC", "0100FFF0FCFS", "0100FFF08VRS", "0100FFF15SCD",
                                            "01000CSMD",   "010000IMC",   "01000ASET",   "0E00",
                                            "0100F",       "01006"};
    for (int i = 0; i < 60000; ++i) {
        std::string text;
        switch (pick(4)) {
        case 0: {  // random bytes, any value
            const int n = pick(140);
            for (int k = 0; k < n; ++k) text.push_back(static_cast<char>(pick(256)));
            break;
        }
        case 1: {  // a protocol-looking alphabet, with or without a correct CRC
            const int n = pick(40);
            for (int k = 0; k < n; ++k) text.push_back(alphabet[pick(sizeof(alphabet) - 1)]);
            if (pick(2) == 0) text = WithCRC(text);
            break;
        }
        case 2: {  // a valid frame with one change
            text = frames[static_cast<std::size_t>(pick(static_cast<int>(frames.size())))];
            if (text.empty()) break;
            const auto pos = static_cast<std::size_t>(pick(static_cast<int>(text.size())));
            switch (pick(3)) {
            case 0: text[pos] = static_cast<char>(pick(256)); break;
            case 1: text.erase(pos, static_cast<std::size_t>(pick(6))); break;
            default: text.insert(pos, 1, alphabet[pick(sizeof(alphabet) - 1)]); break;
            }
            break;
        }
        default: {  // known head, random body, correct CRC
            text = heads[static_cast<std::size_t>(pick(static_cast<int>(heads.size())))];
            const int n = pick(30);
            for (int k = 0; k < n; ++k) {
                text.push_back(pick(3) == 0 ? static_cast<char>(pick(256)) : alphabet[pick(sizeof(alphabet) - 1)]);
            }
            text = WithCRC(text);
            break;
        }
        }
        auto p = Parsed(text);
        ExpectSane(p, text);
        if (HasFatalFailure()) return;
    }
}

TEST(VarixProtocol, ComponentDecodesThenNotifies)
{
    TVarixProtocol protocol;
    EXPECT_EQ(protocol.GetData(), "");
    // Without a handler ParseData only decodes.
    protocol.ParseData("010003GETDF05");
    EXPECT_EQ(protocol.DataPacket.u8Command, vcGET);

    std::vector<int> seen;
    TVarixProtocol* sender = nullptr;
    protocol.SetOnPacket([&](TVarixProtocol* s) {
        sender = s;
        seen.push_back(s->DataPacket.u8Command);  // the record is filled before the call
    });
    protocol.ParseData("01006");
    EXPECT_EQ(sender, &protocol);
    EXPECT_EQ(protocol.DataPacket.u8Command, vcACK);
    protocol.ParseData("010003GETDF06");
    EXPECT_EQ(protocol.DataPacket.u8Command, vcNONE);
    protocol.ParseData("");
    EXPECT_EQ(seen, (std::vector<int>{vcACK, vcNONE, vcNONE}));

    protocol.ClearData();
    protocol.DataPacket.vSetCommand(vcGET);
    protocol.DataPacket.vSetSlaveAddress("01");
    EXPECT_EQ(protocol.GetData(), "010003GETDF05");
}
