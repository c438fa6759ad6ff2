// Conversions of the serial port settings.
#include <gtest/gtest.h>

#include <cerrno>

#include "components/Commporttools.h"

namespace {

TEST(CommPortToolsTest, BaudRates)
{
    const std::uint32_t rates[] = {1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (std::uint8_t i = 0; i < 12; ++i) {
        EXPECT_EQ(u32BaudRateToValue(i), rates[i]);
        EXPECT_EQ(tdValueToBaudRate(rates[i]), i);
        EXPECT_EQ(strGetBaudRateText(i), std::to_string(rates[i]));
    }
    EXPECT_EQ(u32BaudRateToValue(brLAST), 9600u);
    EXPECT_EQ(strGetBaudRateText(200), "9600");
    EXPECT_EQ(tdValueToBaudRate(7), br56000);  // an index
    EXPECT_EQ(tdValueToBaudRate(56000), br56000);
    EXPECT_EQ(tdValueToBaudRate(300), br9600);
    EXPECT_EQ(tdValueToBaudRate(12), br9600);
}

TEST(CommPortToolsTest, SmallEnumerationsAndTheirFallbacks)
{
    struct Case {
        const char* name;
        std::uint32_t count;                       // valid values 0 .. count-1
        std::uint32_t (*toValue)(std::uint8_t);
        std::uint32_t (*fromValue)(std::uint32_t);  // back to the ordinal
        std::uint32_t offset;                      // value of ordinal 0
        std::uint32_t valueFallback, ordinalFallback;
    };
    const Case cases[] = {
        {"byte size", 5, u32ByteSizeToValue, [](std::uint32_t v) -> std::uint32_t { return tdValueToByteSize(v); }, 4,
         8, bs8},
        {"stop bits", 3, u32StopBitsToValue, [](std::uint32_t v) -> std::uint32_t { return tdValueToStopBits(v); }, 0,
         0, sbOne},
        {"parity", 5, u32ParityBitsToValue, [](std::uint32_t v) -> std::uint32_t { return tdValueToParityBits(v); },
         0, 0, pbNoParity},
        {"flow", 3, u32FlowControlToValue, [](std::uint32_t v) -> std::uint32_t { return tdValueToFlowControl(v); },
         0, 0, fcNone},
        {"dtr", 3, u32DTRControlToValue, [](std::uint32_t v) -> std::uint32_t { return tdValueToDTRControl(v); }, 0,
         0, dtrDisable},
        {"rts", 4, u32RTSControlToValue, [](std::uint32_t v) -> std::uint32_t { return tdValueToRTSControl(v); }, 0,
         0, rtsDisable},
        {"com port", 16, u32ComPortToNumber, [](std::uint32_t v) -> std::uint32_t { return tdNumberToComPort(v); }, 1,
         1, cpCOM01},
    };
    for (const Case& c : cases) {
        for (std::uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(c.toValue(static_cast<std::uint8_t>(i)), c.offset + i) << c.name;
            EXPECT_EQ(c.fromValue(c.offset + i), i) << c.name;
        }
        EXPECT_EQ(c.toValue(static_cast<std::uint8_t>(c.count)), c.valueFallback) << c.name;
        EXPECT_EQ(c.fromValue(c.offset + c.count), c.ordinalFallback) << c.name;
        if (c.offset > 0) {
            EXPECT_EQ(c.fromValue(c.offset - 1), c.ordinalFallback) << c.name;
        }
    }
    EXPECT_EQ(tdNumberToComPort(0), cpCOM01);
    EXPECT_EQ(tdNumberToComPort(17), cpCOM01);
    EXPECT_EQ(strGetComPortName(cpCOM16), "COM16");
    EXPECT_EQ(strGetComPortName(99), "COM1");
}

TEST(CommPortToolsTest, EventMask)
{
    EXPECT_EQ(u32GetCommEventMask({}), 0u);
    EXPECT_EQ(u32GetCommEventMask({ceRxChar, ceRx80Full}), 0x0401u);
    EXPECT_EQ(u32GetCommEventMask({ceRxChar, ceRxFlag, ceTxEmpty, ceRx80Full, ceCTS, ceDSR, ceRLSD, ceBreak, ceERR,
                                   ceRing}),
              0x05FFu);
}

TEST(CommPortToolsTest, LastErrorText)
{
    errno = ENOENT;
    EXPECT_EQ(strGetLastErrorText(), "No such file or directory");
}

}  // namespace
