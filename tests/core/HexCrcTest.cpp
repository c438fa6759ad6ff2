// Hex conversion and CRC-16 routines.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/DovraHex.h"
#include "platform/Errors.h"

namespace {

// Independent bit-by-bit CRC model (width 16, polynomial 0x1021): reflect
// input bytes, shift MSB first, reflect the register, XOR out. It shares no
// code with the station's bytewise step.
std::uint16_t ReferenceCrc(const std::string& text, std::uint16_t init, bool refIn, bool refOut,
                           std::uint16_t xorOut)
{
    std::uint16_t crc = init;
    for (const char ch : text) {
        std::uint8_t byte = static_cast<std::uint8_t>(ch);
        if (refIn) {
            std::uint8_t reflected = 0;
            for (int i = 0; i < 8; ++i) {
                if (byte & (1 << i)) reflected |= static_cast<std::uint8_t>(0x80 >> i);
            }
            byte = reflected;
        }
        crc ^= static_cast<std::uint16_t>(byte << 8);
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
        }
    }
    if (refOut) {
        std::uint16_t reflected = 0;
        for (int i = 0; i < 16; ++i) {
            if (crc & (1 << i)) reflected |= static_cast<std::uint16_t>(0x8000 >> i);
        }
        crc = reflected;
    }
    return static_cast<std::uint16_t>(crc ^ xorOut);
}

std::uint16_t Crc(const std::string& text, std::uint16_t init, std::uint16_t poly, std::uint8_t refResult,
                  std::uint8_t refData, std::uint16_t xorOut)
{
    return DovraBase::CountCRC16(reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<std::uint32_t>(text.size()), init, poly, refResult, refData, xorOut);
}

}  // namespace

TEST(StringHexToInt, ReadsHexTexts)
{
    const struct {
        std::string text;
        std::uint32_t value;
    } cases[] = {
        {"1a", 26},          {"1A", 26},         {"\\41", 65},          {"", 0},
        {"\\\\", 0},         {"0", 0},           {"FFFFFFFF", 0xFFFFFFFFu}, {"123456789", 0x23456789u},
        {"abcdef", 0xABCDEF}, {"00000000000001", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DovraBase::StringHexToInt(c.text), c.value) << c.text;
    }
}

TEST(StringHexToInt, RejectsNonHexWithTheSystemText)
{
    try {
        DovraBase::StringHexToInt("12G4");
        FAIL() << "no exception";
    } catch (const platform::ConversionError& e) {
        EXPECT_STREQ(e.what(), "Exception Error => Invalid HexString '12G4' => [DovraBase::StringHexToInt]");
    }
    // The message shows the text upper-cased and without backslashes.
    try {
        DovraBase::StringHexToInt("1\\2g");
        FAIL() << "no exception";
    } catch (const platform::ConversionError& e) {
        EXPECT_STREQ(e.what(), "Exception Error => Invalid HexString '12G' => [DovraBase::StringHexToInt]");
    }
    for (const std::string& bad : std::vector<std::string>{"0x12", " 1", "1-", "G", std::string("\xC1", 1), std::string("1\0", 2)}) {
        EXPECT_THROW(DovraBase::StringHexToInt(bad), platform::ConversionError) << bad;
    }
}

TEST(HexDigits, BytesAbove0x7FAreNeverHexDigits)
{
    for (int b = 0; b < 256; ++b) {
        const char ch = static_cast<char>(b);
        const bool hex = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
        EXPECT_EQ(DovraBase::IsHexString(std::string(1, ch)), hex) << b;
        EXPECT_EQ(DovraBase::IsDigit(ch), b >= '0' && b <= '9') << b;
        if (!hex && b != '\\') {  // a lone backslash is dropped: 0
            EXPECT_THROW(DovraBase::StringHexToInt(std::string(1, ch)), platform::ConversionError) << b;
        }
    }
    EXPECT_TRUE(DovraBase::IsHexString(""));
    EXPECT_TRUE(DovraBase::IsHexString("0aF9"));
    EXPECT_FALSE(DovraBase::IsHexString("0x12"));
}

TEST(IntToHexFixed, PadsAndCutsToTheDigitCount)
{
    const struct {
        int value;
        std::uint16_t digits;
        const char* text;
    } cases[] = {
        {5, 2, "05"},       {0x1234, 2, "12"}, {-1, 2, "FF"},         {255, 4, "00FF"},
        {0x12345, 4, "1234"}, {-1, 8, "FFFFFFFF"}, {0, 0, ""},        {0xABC, 1, "A"},
        {0, 4, "0000"},     {0x7FFFFFFF, 10, "007FFFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DovraBase::IntToHexFixed(c.value, c.digits), c.text) << c.value << "/" << c.digits;
    }
}

TEST(ReverseBits32, MirrorsAllBits)
{
    EXPECT_EQ(DovraBase::ReverseBits32(1u), 0x80000000u);
    EXPECT_EQ(DovraBase::ReverseBits32(0x80000000u), 1u);
    EXPECT_EQ(DovraBase::ReverseBits32(0x12345678u), 0x1E6A2C48u);
    EXPECT_EQ(DovraBase::ReverseBits32(0u), 0u);
}

TEST(CountCRC16, CheckValuesOfThePublishedModels)
{
    const std::string check = "123456789";
    const struct {
        std::uint16_t init;
        std::uint8_t refData;
        std::uint8_t refResult;
        std::uint16_t xorOut;
        std::uint16_t crc;
    } cases[] = {
        {0xFFFF, 1, 1, 0xFFFF, 0x906E},  // device frames
        {0xFFFF, 0, 0, 0x0000, 0x29B1},
        {0x0000, 1, 1, 0x0000, 0x2189},
        {0xFFFF, 1, 1, 0x0000, 0x6F91},
        {0x1234, 1, 1, 0xEEEE, 0xDB5C},  // data-file container
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Crc(check, c.init, 0x1021, c.refResult, c.refData, c.xorOut), c.crc) << std::hex << c.crc;
        // The polynomial argument takes no part in the computation.
        EXPECT_EQ(Crc(check, c.init, 0x8005, c.refResult, c.refData, c.xorOut), c.crc) << std::hex << c.crc;
    }
    // A flag counts as set only when it is exactly 1.
    EXPECT_EQ(Crc(check, 0xFFFF, 0x1021, 2, 2, 0), 0x29B1);
    EXPECT_EQ(Crc(check, 0, 0x1021, 0, 0, 0), ReferenceCrc(check, 0, false, false, 0));
    EXPECT_EQ(DovraBase::CountCRC16(nullptr, 5, 0x1234, 0x1021, 0, 0, 0), 0x1234);
}

TEST(CountCRC16, EveryByteValueMatchesTheBitwiseModel)
{
    // Bytes of 0x80 and above enter as 0x80..0xFF, never sign-extended.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        for (const bool reflect : {false, true}) {
            EXPECT_EQ(Crc(one, 0xFFFF, 0x1021, reflect, reflect, 0xFFFF),
                      ReferenceCrc(one, 0xFFFF, reflect, reflect, 0xFFFF))
                << b << " reflect " << reflect;
        }
    }
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 300);
    for (int i = 0; i < 200; ++i) {
        std::string text;
        const int n = length(random);
        for (int k = 0; k < n; ++k) text.push_back(static_cast<char>(byte(random)));
        const auto init = static_cast<std::uint16_t>(byte(random) << 8 | byte(random));
        const bool refData = byte(random) & 1;
        const bool refResult = byte(random) & 1;
        EXPECT_EQ(Crc(text, init, 0x1021, refResult, refData, 0x5A5A),
                  ReferenceCrc(text, init, refData, refResult, 0x5A5A));
    }
}

TEST(StringCRC16, DeviceFrameCrcAsFourHexDigits)
{
    EXPECT_EQ(DovraBase::StringCRC16("123456789"), "906E");
    EXPECT_EQ(DovraBase::StringCRC16("abc"), "9E25");
    EXPECT_EQ(DovraBase::StringCRC16(""), "0000");
    EXPECT_EQ(DovraBase::StringCRC16("010003GET"), "DF05");

    DovraBase::TCRC16Params params;
    params.Text = "123456789";
    params.InitialValue = 0x1234;
    params.ReflectData = 1;
    params.ReflectResult = 1;
    params.FinalXOR = 0xEEEE;
    EXPECT_EQ(DovraBase::StringCRC16Params(params), "DB5C");
    // An empty text checks no bytes: the initial value, reflected, XORed.
    params.Text.clear();
    params.InitialValue = 0x0001;
    params.FinalXOR = 0;
    EXPECT_EQ(DovraBase::StringCRC16Params(params), "8000");
}
