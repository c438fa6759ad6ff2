// The configurable CRC component and its presets.
#include <gtest/gtest.h>

#include "components/CRC16CCITT.h"
#include "platform/Errors.h"

TEST(CRC16CCITT, PresetsGiveTheirCheckValues)
{
    const struct {
        TdPreset preset;
        const char* initial;
        const char* poly;
        const char* finalXor;
        bool reverse;
        const char* crc;
    } cases[] = {
        {pCCITT, "FFFF", "1021", "0000", false, "29B1"},
        {pCRC16, "0000", "8005", "0000", true, "2189"},
        {pRADIO_MODEM, "FFFF", "1021", "0000", true, "6F91"},
        {pDOVRA, "FFFF", "1021", "FFFF", true, "906E"},
        {static_cast<TdPreset>(7), "FFFF", "1021", "FFFF", true, "906E"},
    };
    TCRC16CCITT crc;
    EXPECT_EQ(crc.GetPreset(), pDOVRA);
    EXPECT_EQ(crc.CountCRC("123456789"), "906E");
    for (const auto& c : cases) {
        crc.vSetPreset(c.preset);
        EXPECT_EQ(crc.GetPreset(), c.preset);
        EXPECT_EQ(crc.strGetInitialValue(), c.initial);
        EXPECT_EQ(crc.strGetPoly(), c.poly);
        EXPECT_EQ(crc.strGetFinalXor(), c.finalXor);
        EXPECT_EQ(crc.GetReverseDatabits(), c.reverse);
        EXPECT_EQ(crc.GetReverseResult(), c.reverse);
        EXPECT_EQ(crc.CountCRC("123456789"), c.crc) << int(c.preset);
    }
}

TEST(CRC16CCITT, HexSettersKeepTheLastFourDigits)
{
    TCRC16CCITT crc;
    crc.vSetInitialValue("12345");
    EXPECT_EQ(crc.strGetInitialValue(), "2345");
    crc.vSetInitialValue("ff");
    EXPECT_EQ(crc.strGetInitialValue(), "00FF");
    crc.vSetPoly("ABCDE8005");
    EXPECT_EQ(crc.strGetPoly(), "8005");
    crc.vSetFinalXor("");
    EXPECT_EQ(crc.strGetFinalXor(), "0000");
    // A value setter leaves the preset showing.
    EXPECT_EQ(crc.GetPreset(), pDOVRA);

    // A bad text raises and leaves the value unchanged.
    EXPECT_THROW(crc.vSetInitialValue("12G4"), platform::ConversionError);
    EXPECT_EQ(crc.strGetInitialValue(), "00FF");
    // Only the last four characters are read: the bad leading one is dropped.
    crc.vSetPoly("X1021");
    EXPECT_EQ(crc.strGetPoly(), "1021");
}

TEST(CRC16CCITT, ContainerParametersAndExplicitForms)
{
    TCRC16CCITT crc;
    crc.vSetInitialValue("1234");
    crc.vSetFinalXor("EEEE");
    EXPECT_EQ(crc.CountCRC("123456789"), "DB5C");
    EXPECT_EQ(TCRC16CCITT::CountCRC("123456789", 0x1234, 0x1021, true, true, 0xEEEE), "DB5C");
    EXPECT_EQ(TCRC16CCITT::strCountCRC("123456789", 0xFFFF, 0x1021, false, false, 0), "29B1");
    crc.SetReverseDatabits(false);
    crc.SetReverseResult(false);
    crc.vSetInitialValue("FFFF");
    crc.vSetFinalXor("0");
    EXPECT_EQ(crc.CountCRC("123456789"), "29B1");
}
