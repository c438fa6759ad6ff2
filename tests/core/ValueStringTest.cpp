#include "core/ValueString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace std::string_literals;

TEST(ValueStringTest, BuildsFromTextsAndGivesThemBack)
{
    const TValueString withZero("a\0b"s);
    EXPECT_EQ(withZero.u32GetLength(), 3u);
    EXPECT_EQ(withZero.strGetString(), "a\0b"s);

    EXPECT_EQ(TValueString("").u32GetLength(), 0u);
    EXPECT_EQ(TValueString("abc").u32GetLength(), 3u);
    EXPECT_EQ(TValueString(static_cast<const char*>(nullptr)).u32GetLength(), 0u);

    TValueString copy(withZero);
    copy += TValueString("xy");
    EXPECT_EQ(copy.strGetString(), "a\0bxy"s);
    EXPECT_EQ(withZero.strGetString(), "a\0b"s);

    copy += copy;
    EXPECT_EQ(copy.strGetString(), "a\0bxya\0bxy"s);

    copy = "new";
    EXPECT_EQ(copy.strGetString(), "new");
    copy = reinterpret_cast<const char*>(copy.pu8GetByte(2));  // from its own bytes
    EXPECT_EQ(copy.strGetString(), "ew");
}

TEST(ValueStringTest, AppendsDataAndZeroes)
{
    TValueString v;
    v.vAddData("abc\0def", 7);
    EXPECT_EQ(v.strGetString(), "abc\0def"s);
    v.vAddData("gh\0ij", 0);  // count 0: up to the terminating zero
    EXPECT_EQ(v.strGetString(), "abc\0defgh"s);
    v.vAddData(nullptr, 4);
    v.vAddString("\0!"s);
    EXPECT_EQ(v.u32GetLength(), 11u);

    v.vSetZeroes(4);
    EXPECT_EQ(v.strGetString(), std::string(4, '\0'));
}

TEST(ValueStringTest, ByteAccessIsBounded)
{
    TValueString v("abcde");
    EXPECT_EQ(v.pu8GetByte(0), nullptr);
    EXPECT_EQ(v.pu8GetByte(6), nullptr);
    ASSERT_NE(v.pu8GetByte(1), nullptr);
    EXPECT_EQ(*v.pu8GetByte(1), 'a');
    *v.pu8GetByte(5) = 0xFF;
    EXPECT_EQ(v.strGetString(), "abcd\xFF");
}

struct CutCase {
    std::uint32_t start, count, extra;
    const char* piece;
    const char* left;
};

TEST(ValueStringTest, CutsAreBounded)
{
    const CutCase cases[] = {
        {2, 10, 0, "bcde", "a"},
        {2, 2, 1, "bc", "ae"},
        {2, 2, 100, "bc", "a"},
        {1, 5, 0, "abcde", ""},
        {5, 1, 1, "e", "abcd"},
        {0, 3, 0, "", "abcde"},
        {6, 1, 0, "", "abcde"},
        {2, 0, 2, "", "abcde"},
        {3, 0xFFFFFFFFu, 0xFFFFFFFFu, "cde", "ab"},
        {0xFFFFFFFFu, 2, 0, "", "abcde"},
    };
    for (const CutCase& c : cases) {
        TValueString v("abcde");
        const TValueString piece = v.vstrCutValue(c.start, c.count, c.extra);
        EXPECT_EQ(piece.strGetString(), c.piece) << c.start << "," << c.count << "," << c.extra;
        EXPECT_EQ(v.strGetString(), c.left) << c.start << "," << c.count << "," << c.extra;
    }
}

TEST(ValueStringTest, SubValuesAndDeletesAreBounded)
{
    const TValueString v("abcde");
    struct Case {
        std::uint32_t start, count;
        const char* sub;
        const char* afterDelete;
    } cases[] = {
        {1, 2, "ab", "cde"},
        {4, 10, "de", "abc"},
        {5, 1, "e", "abcd"},
        {0, 3, "", "abcde"},
        {6, 1, "", "abcde"},
        {2, 0, "", "abcde"},
        {2, 0xFFFFFFFFu, "bcde", "a"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "", "abcde"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(v.vstrGetSubValue(c.start, c.count).strGetString(), c.sub) << c.start << "," << c.count;
        TValueString d(v);
        d.vDelete(c.start, c.count);
        EXPECT_EQ(d.strGetString(), c.afterDelete) << c.start << "," << c.count;
    }
}

TEST(ValueStringTest, ProtocolValuesAreMostSignificantByteFirst)
{
    const v16_data word(static_cast<std::uint16_t>(0x1234));
    EXPECT_EQ(word.High.Value, 0x12);
    EXPECT_EQ(word.Low.Value, 0x34);
    EXPECT_EQ(v8_data().Value, 0);
    EXPECT_EQ(v8_data(0xAB).Value, 0xAB);
    const v32_data dword;
    EXPECT_EQ(dword.High.High.Value + dword.High.Low.Value + dword.Low.High.Value + dword.Low.Low.Value, 0);
}

}  // namespace
