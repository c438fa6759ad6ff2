#include <gtest/gtest.h>

#include <vector>

#include "core/ValueTypes.h"
#include "platform/Errors.h"

namespace {

TTimeValue Time(std::uint32_t h, std::uint32_t m, std::uint32_t s)
{
    TTimeValue t;
    t.Hours = h;
    t.Minutes = m;
    t.Seconds = s;
    return t;
}

void ExpectTime(const TTimeValue& t, std::uint32_t h, std::uint32_t m, std::uint32_t s,
                const std::string& context)
{
    EXPECT_EQ(t.Hours, h) << context;
    EXPECT_EQ(t.Minutes, m) << context;
    EXPECT_EQ(t.Seconds, s) << context;
}

TEST(TimeValueTest, TextOfFields)
{
    const std::vector<std::pair<TTimeValue, std::string>> cases = {
        {Time(0, 0, 0), "00:00:00"}, {Time(9, 5, 7), "09:05:07"},   {Time(7, 5, 9), "07:05:09"},
        {Time(23, 59, 59), "23:59:59"}, {Time(100, 0, 0), "100:00:00"}, {Time(10, 10, 10), "10:10:10"},
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(time.strGetTimeString(), text);
    EXPECT_EQ(TTimeValue().strGetTimeString(), "00:00:00");
}

TEST(TimeValueTest, FromAndToSeconds)
{
    struct Case {
        std::uint32_t seconds;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, "00:00:00"}, {59, "00:00:59"}, {60, "00:01:00"}, {3600, "01:00:00"},
        {90000, "25:00:00"}, {86399, "23:59:59"}, {360000, "100:00:00"},
    };
    for (const Case& c : cases) {
        TTimeValue t = Time(5, 5, 5);
        t.vSetFromSeconds(c.seconds);
        EXPECT_EQ(t.strGetTimeString(), c.text) << c.seconds;
        EXPECT_EQ(t.u32GetSeconds(), c.seconds);
    }
    // Unclamped fields far out of range do not wrap around.
    EXPECT_EQ(Time(0xFFFFFFFF, 0, 0).u32GetSeconds(), 0xFFFFFFFFu);
    EXPECT_GT(Time(2000000, 0, 0), Time(1, 0, 0));
}

TEST(TimeValueTest, ParsesTimeTexts)
{
    struct Case {
        std::string text;
        std::uint32_t h, m, s;
    };
    const std::vector<Case> cases = {
        {"1:02:03", 1, 2, 3},     {"12:34:56", 12, 34, 56}, {"12:34:5678", 12, 34, 56},
        {"00:00:00", 0, 0, 0},    {"5", 5, 5, 5},           {"23:59:59", 23, 59, 59},
        // Times of 100 hours and more come back from their own text.
        {"100:00:00", 100, 0, 0}, {"6000:30:15", 6000, 30, 15},
        // Nothing is clamped.
        {"30:75:99", 30, 75, 99},
        // Minutes take two characters only when a ":" follows them, else one;
        // no hours before the first ":" are 0 hours.
        {"12:34", 12, 3, 34},     {":30:00", 0, 30, 0},     {"1:2:03", 1, 2, 3},
        {"1:234:56", 1, 2, 56},   {"12", 1, 1, 12},
    };
    for (const Case& c : cases) {
        TTimeValue t = Time(7, 7, 7);
        t.vSetFromString(c.text);
        ExpectTime(t, c.h, c.m, c.s, c.text);
    }
}

TEST(TimeValueTest, EveryWrittenTextReadsBack)
{
    for (const std::uint32_t seconds : {0u, 1u, 59u, 3599u, 86399u, 359999u, 360000u, 21600000u}) {
        TTimeValue written;
        written.vSetFromSeconds(seconds);
        TTimeValue read;
        read.vSetFromString(written.strGetTimeString());
        EXPECT_EQ(read.u32GetSeconds(), seconds) << written.strGetTimeString();
    }
}

TEST(TimeValueTest, EmptyTextAndZeroChangeNothing)
{
    for (const std::string text : {"", "0"}) {
        TTimeValue t = Time(1, 2, 3);
        EXPECT_NO_THROW(t.vSetFromString(text));
        ExpectTime(t, 1, 2, 3, "'" + text + "'");
    }
}

// A text that does not parse raises the conversion error and leaves every
// field as it was, also the ones before the failing piece.
TEST(TimeValueTest, MalformedTextRaisesAndChangesNothing)
{
    const std::vector<std::string> texts = {
        "ab:cd:ef", "HH:MM:SS", "12:ab:56", "12:34:5x", "12:34:", "12::56", "1:",
        "-1:00:00", "12:-5:00", "12:34:-5", "+1:00:00", " 1:00:00", "99999999999:00:00",
        "1.5:00:00", std::string("1\0:00:00", 8),
    };
    for (const std::string& text : texts) {
        TTimeValue t = Time(1, 2, 3);
        EXPECT_THROW(t.vSetFromString(text), platform::ConversionError) << text;
        ExpectTime(t, 1, 2, 3, text);
    }
    TTimeValue t;
    try {
        t.vSetFromString("ab:cd:ef");
        FAIL();
    } catch (const platform::ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("TTimeValue::vSetFromString"), std::string::npos)
            << e.what();
    }
}

TEST(TimeValueTest, FromBrokenDownLocalTime)
{
    std::tm tm{};
    tm.tm_hour = 17;
    tm.tm_min = 4;
    tm.tm_sec = 9;
    TTimeValue t = Time(1, 1, 1);
    t.vSetFromDateTime(tm);
    ExpectTime(t, 17, 4, 9, "17:04:09");

    tm.tm_sec = 60;  // leap second
    t.vSetFromDateTime(tm);
    ExpectTime(t, 17, 4, 59, "leap second");

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ASSERT_NE(::localtime_r(&now, &local), nullptr);
    t.vSetFromDateTime(now);
    ExpectTime(t, static_cast<std::uint32_t>(local.tm_hour), static_cast<std::uint32_t>(local.tm_min),
               static_cast<std::uint32_t>(std::min(local.tm_sec, 59)), "now");
}

TEST(TimeValueTest, SettersClampButCopyDoesNot)
{
    TTimeValue t;
    t.vSetHours(24);
    t.vSetMinutes(75);
    t.vSetSeconds(60);
    ExpectTime(t, 23, 59, 59, "clamped");
    t.vSetHours(5);
    t.vSetMinutes(0);
    t.vSetSeconds(59);
    ExpectTime(t, 5, 0, 59, "in range");
    t.vSetTime(Time(30, 70, 80));
    ExpectTime(t, 30, 70, 80, "copied");
}

TEST(TimeValueTest, ComparisonsUseTotalSeconds)
{
    const TTimeValue a = Time(1, 0, 0);
    const TTimeValue b = Time(0, 60, 0);  // the same moment, other fields
    const TTimeValue c = Time(0, 59, 59);
    EXPECT_TRUE(a <= b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(a > b);
    EXPECT_TRUE(a > c);
    EXPECT_FALSE(a <= c);
    EXPECT_TRUE(c < a);
    EXPECT_TRUE(c <= a);
}

TEST(RGBColorTest, ColourValueAndFlagByte)
{
    const TRGBColor black;
    EXPECT_EQ(black.tdGetColor(), 0u);
    EXPECT_EQ(black.Flag, 0);

    const std::vector<std::uint32_t> values = {0x00000000, 0x00FFFFFF, 0x123456, 0xFF123456,
                                               0x80C8FFC8, 0xFFFFFFFF};
    for (const std::uint32_t value : values) {
        TRGBColor c;
        c.vSetFromColor(value);
        EXPECT_EQ(c.tdGetColor(), value & 0x00FFFFFF) << std::hex << value;
        EXPECT_EQ(c.Flag, value >> 24) << std::hex << value;
    }

    TRGBColor c;
    c.vSetColor(200, 255, 100, 7);
    EXPECT_EQ(c.Red, 200);
    EXPECT_EQ(c.Green, 255);
    EXPECT_EQ(c.Blue, 100);
    EXPECT_EQ(c.Flag, 7);
    EXPECT_EQ(c.tdGetColor(), 200u + 255u * 256u + 100u * 65536u);

    TRGBColor copy;
    copy = c;
    EXPECT_EQ(copy.tdGetColor(), c.tdGetColor());
    EXPECT_EQ(copy.Flag, 7);
}

TEST(TextConversionTest, BoolAndIntTexts)
{
    EXPECT_EQ(BoolToString(true), "1");
    EXPECT_EQ(BoolToString(false), "0");
    EXPECT_EQ(IntToString(-5), "-5");
    EXPECT_EQ(IntToString(0), "0");
    EXPECT_EQ(IntToString(2147483647), "2147483647");
    EXPECT_EQ(IntToString(-2147483647 - 1), "-2147483648");
}

}  // namespace
