#include "core/DovraBase.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/Application.h"
#include "platform/Errors.h"

namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// ReplaceAll

TEST(DovraBaseTest, ReplaceAllReplacesUntilNoOccurrenceIsLeft)
{
    struct Case {
        const char* pattern;
        const char* replacement;
        const char* text;
        const char* expected;
    } cases[] = {
        {"$Date", "11.12.2008", "Alarm at $Date, again $Date", "Alarm at 11.12.2008, again 11.12.2008"},
        {"aa", "a", "aaaa", "a"},             // the search restarts after every replacement
        {"ab", "", "aabb", ""},               // a removal joins a new occurrence
        {"ba", "aab", "bba", "aaaabb"},       // a replacement builds a new one with the text before it
        {"x", "y", "no match", "no match"},
        {"", "y", "text", "text"},            // an empty pattern is never found
        {"$Date", "x", "", ""},
        // The replacement contains the pattern: one pass, the function ends.
        {"$Date", "x$Date", "Alarm at $Date, again $Date", "Alarm at x$Date, again x$Date"},
        {"a", "aa", "aaa", "aaaaaa"},
        {"$SlaveName", "$SlaveName", "$SlaveName!", "$SlaveName!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DovraBase::ReplaceAll(c.pattern, c.replacement, c.text), c.expected)
            << c.pattern << " -> " << c.replacement << " in " << c.text;
}

TEST(DovraBaseTest, ReplaceAllEndsOnRunawayPairsAndLongTexts)
{
    // "ab" -> "bbaa" keeps building new occurrences with what is around it.
    const std::string runaway = DovraBase::ReplaceAll("ab", "bbaa", "aabb");
    EXPECT_LT(runaway.size(), 100000u);

    std::string longText;
    for (int i = 0; i < 100000; ++i) longText += "value $V; ";
    const std::string replaced = DovraBase::ReplaceAll("$V", "12.50", longText);
    EXPECT_EQ(replaced.size(), longText.size() + 100000u * 3);
    EXPECT_EQ(replaced.find("$V"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Float texts

TEST(DovraBaseTest, FloatTextsArePlainFixedNotation)
{
    struct Case {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {12.5, 2, "12.50"},
        {0.0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {-0.001, 2, "0.00"},
        {-3.25, 1, "-3.3"},
        {0.125, 2, "0.13"},
        {1.5, 4, "1.5000"},
        {1e9, 2, "1000000000.00"},
        {-5e10, 2, "-50000000000.00"},
        {1234567890123.0, 2, "1234567890000.00"},  // 9 significant digits
        {123456789.987, 2, "123456790.00"},
        {999999999.5, 0, "1000000000"},
        {1e20, 0, "100000000000000000000"},
        {0.000123456789123, 12, "0.000123456789"},
        {1e-10, 2, "0.00"},
        {0.005, 2, "0.01"},
        {2.5, 0, "3"},
        {-12.4, 0, "-12"},
        {7.0, 0, "7"},
        {std::numeric_limits<double>::max(), 0, nullptr},
    };
    for (const Case& c : cases) {
        const std::string text = DovraBase::FloatToStrDecimals(c.value, static_cast<std::uint8_t>(c.decimals));
        if (c.expected) {
            EXPECT_EQ(text, c.expected) << c.value << " with " << c.decimals;
        }
        EXPECT_EQ(text.find_first_of("eE,"), std::string::npos) << text;
        if (c.decimals == 0) {
            EXPECT_EQ(text.find('.'), std::string::npos) << text;
        }
    }
    EXPECT_EQ(DovraBase::FloatToStrDecimals(std::nan(""), 2), "NAN");
    EXPECT_EQ(DovraBase::FloatToStrDecimals(-HUGE_VAL, 2), "-INF");
    EXPECT_EQ(DovraBase::FloatToStrDecimals(1.0, 255).size(), 2u + 255u);
}

TEST(DovraBaseTest, FloatTextsReadBack)
{
    for (double v : {0.0, 12.5, -7.25, 1e9, 4.2e9, -5e10, 1e15, 123456.78})
        EXPECT_DOUBLE_EQ(DovraBase::StringToFloat(DovraBase::FloatToStrDecimals(v, 2)), v) << v;
}

TEST(DovraBaseTest, StringToFloatIsStrict)
{
    struct Case {
        const char* text;
        double expected;
    } good[] = {
        {"1.5", 1.5}, {"1,5", 1.5}, {"-0.25", -0.25}, {"+3", 3}, {" 2 ", 2}, {"1.5E3", 0},
        {"xyzE", 0}, {"1.5e3", 1500}, {"1e-2", 0.01}, {".5", 0.5}, {"12.", 12}, {"1000000000.00", 1e9},
    };
    for (const Case& c : good) EXPECT_DOUBLE_EQ(DovraBase::StringToFloat(c.text), c.expected) << c.text;

    for (const char* bad : {"", " ", "abc", "1.2.3", "1,2,3", "1,2.3", "1.5x", "nan", "inf", "0x10",
                            "1e", "--1", ".", "-", "1e999", "1 2", "e5"})
        EXPECT_THROW(DovraBase::StringToFloat(bad), platform::ConversionError) << bad;
}

// ---------------------------------------------------------------------------
// Integers

// Each text read into three result types and with the digits-only variant;
// nullopt means the text is refused, and a refused text leaves the result as
// it was. Texts are written with "\" and two hex digits for odd bytes.
TEST(DovraBaseTest, StringToIntReadsWholeDecimalTextsInRange)
{
    using Value = std::optional<std::int64_t>;
    constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
    const Value no;
    const struct Case {
        const char* text;
        Value asInt8;
        Value asUInt32;
        Value asInt64;
        bool digitsOnly;  // TryDigitsToInt reads it too
    } cases[] = {
        {"0", 0, 0, 0, true},
        {"7", 7, 7, 7, true},
        {"007", 7, 7, 7, true},
        {"+12", 12, 12, 12, false},
        {"-12", -12, no, -12, false},
        {"-0", 0, 0, 0, false},
        {"127", 127, 127, 127, true},
        {"128", no, 128, 128, true},
        {"-128", -128, no, -128, false},
        {"-129", no, no, -129, false},
        {"4294967295", no, 4294967295LL, 4294967295LL, true},
        {"4294967296", no, no, 4294967296LL, true},
        {"9223372036854775807", no, no, kMax64, true},
        {"9223372036854775808", no, no, no, true},
        {"-9223372036854775808", no, no, kMin64, false},
        {"-9223372036854775809", no, no, no, false},
        {"18446744073709551616", no, no, no, false},
        {"99999999999999999999999", no, no, no, false},
        {"", no, no, no, false},
        {"+", no, no, no, false},
        {"-", no, no, no, false},
        {"+-5", no, no, no, false},
        {"--5", no, no, no, false},
        {" 5", no, no, no, false},
        {"5 ", no, no, no, false},
        {"\\095", no, no, no, false},
        {"1 2", no, no, no, false},
        {"0x10", no, no, no, false},
        {"$10", no, no, no, false},
        {"1.0", no, no, no, false},
        {"12a", no, no, no, false},
        {"\\B9", no, no, no, false},  // superscript one
        {"1\\00", no, no, no, false},
    };
    const auto check = [](const std::string& text, auto value, const Value& expected) {
        const auto before = value;
        const bool ok = DovraBase::TryStringToInt(text, value);
        EXPECT_EQ(ok, expected.has_value()) << "'" << text << "'";
        EXPECT_EQ(static_cast<std::int64_t>(value), expected.value_or(before)) << "'" << text << "'";
    };
    for (const Case& c : cases) {
        const std::string text = DovraBase::UnescapeString(c.text);
        check(text, std::int8_t{99}, c.asInt8);
        check(text, std::uint32_t{99}, c.asUInt32);
        check(text, std::int64_t{99}, c.asInt64);

        std::uint64_t digits = 99;
        EXPECT_EQ(DovraBase::TryDigitsToInt(text, digits), c.digitsOnly) << "'" << c.text << "'";
        EXPECT_EQ(digits, c.digitsOnly ? std::stoull(text) : 99u) << "'" << c.text << "'";
    }
    std::uint8_t byte = 0;
    EXPECT_TRUE(DovraBase::TryDigitsToInt("255", byte));
    EXPECT_EQ(byte, 255);
    EXPECT_FALSE(DovraBase::TryDigitsToInt("256", byte));
    EXPECT_FALSE(DovraBase::TryDigitsToInt("+1", byte));
    EXPECT_EQ(byte, 255);
}

// ---------------------------------------------------------------------------
// Lists of texts

TEST(DovraBaseTest, SplitStringCutsAtEverySeparator)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char* separator;
        const char* text;
        Lines expected;
    } cases[] = {
        {":", "ComPort1:ComPort2:", {"ComPort1", "ComPort2"}},
        {":", ":", {}},
        {":", "a:b:", {"a", "b"}},
        {":", ":a", {"", "a"}},
        {":", "a::b", {"a", "", "b"}},
        {":", "", {}},
        {"", "a:b", {"a:b"}},
        {"--", "a--b----", {"a", "b"}},
        {"--", "a--b------", {"a", "b", ""}},
    };
    for (const Case& c : cases) {
        Lines lines{"old"};
        DovraBase::SplitString(c.separator, c.text, lines);
        EXPECT_EQ(lines, c.expected) << "'" << c.text << "' at '" << c.separator << "'";
    }
}

TEST(DovraBaseTest, JoinStringsPutsTheSeparatorBetweenLines)
{
    EXPECT_EQ(DovraBase::JoinStrings(":", {"P1", "P2", "P3"}), "P1:P2:P3");
    EXPECT_EQ(DovraBase::JoinStrings(":", {"P1"}), "P1");
    EXPECT_EQ(DovraBase::JoinStrings(":", {}), "");
    EXPECT_EQ(DovraBase::JoinStrings(":", {"", ""}), ":");
}

// ---------------------------------------------------------------------------
// Random hex

TEST(DovraBaseTest, RandomHexStringDrawsEachDigitUniformly)
{
    for (std::uint32_t n : {0u, 4u, 5u, 8u, 128u}) {
        const std::string text = DovraBase::RandomHexString(n);
        EXPECT_EQ(text.size(), n);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
    }

    std::array<int, 16> counts{};
    const int draws = 16000;
    const std::string text = DovraBase::RandomHexString(draws);
    for (char c : text) ++counts[static_cast<std::size_t>(c <= '9' ? c - '0' : c - 'A' + 10)];
    for (int i = 0; i < 16; ++i) {
        EXPECT_GT(counts[i], 800) << "digit " << i;
        EXPECT_LT(counts[i], 1200) << "digit " << i;
    }
}

// ---------------------------------------------------------------------------
// Escapes

std::string AllBytes()
{
    std::string text;
    for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
    return text;
}

std::string Escaped(int b)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{'\\', digits[b >> 4], digits[b & 15]};
}

TEST(DovraBaseTest, EscapeStringKeepsOrEscapesEachOfTheByteValues)
{
    const std::string keep = "A\x01\xFF ";
    auto kept = [&](int mode, int b) {
        switch (mode) {
        case 0: return b < 0x80;
        case 1: return b >= 0x20 && b <= 0x7F;
        case 2:
            return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                   b == ' ' || (b >= 0x09 && b <= 0x0D);
        case 3: return b == 'A' || b == 0x01 || b == 0xFF || b == ' ';
        default: return false;
        }
    };
    for (int mode : {0, 1, 2, 3, 4, 5, -1}) {
        std::string expected;
        for (int b = 0; b < 256; ++b)
            expected += kept(mode, b) ? std::string(1, static_cast<char>(b)) : Escaped(b);
        const std::string escaped = DovraBase::EscapeString(AllBytes(), static_cast<std::int8_t>(mode), keep);
        EXPECT_EQ(escaped, expected) << "mode " << mode;

        // Every mode is reversed for texts without a backslash of their own.
        std::string noBackslash = AllBytes();
        noBackslash.erase(noBackslash.find('\\'), 1);
        EXPECT_EQ(DovraBase::UnescapeString(DovraBase::EscapeString(noBackslash, static_cast<std::int8_t>(mode), keep)),
                  noBackslash)
            << "mode " << mode;
    }
    // Modes that escape the backslash itself reverse every text.
    for (int mode : {2, 4})
        EXPECT_EQ(DovraBase::UnescapeString(DovraBase::EscapeString(AllBytes(), static_cast<std::int8_t>(mode))), AllBytes());
}

TEST(DovraBaseTest, UnescapeStringTakesOnlyBackslashWithTwoHexDigits)
{
    EXPECT_EQ(DovraBase::EscapeString("A\r\n", 1), "A\\0D\\0A");
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"A\\0D\\0A", "A\r\n"},
        {"\\41\\6a\\6A", "Ajj"},
        {"\\00x", "\0x"s},
        {"\\FF", "\xFF"},
        {"abc\\4", "abc\\4"},
        {"abc\\", "abc\\"},
        {"\\G1", "\\G1"},
        {"\\4G", "\\4G"},
        {"\\\\41", "\\A"},
        {"\\\xB0\xB1", "\\\xB0\xB1"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DovraBase::UnescapeString(c.text), c.expected) << c.text;
}

// ---------------------------------------------------------------------------

TEST(DovraBaseTest, ApplicationPathIsTheProgramDirectoryWithSeparator)
{
    const std::string path = DovraBase::GetApplicationPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '/');
    EXPECT_EQ(path, platform::ProgramDirectory() + "/");
}

}  // namespace
