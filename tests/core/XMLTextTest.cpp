#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/XMLText.h"

using namespace DovraBase;

namespace {
struct LineCase {
    const char* line;
    std::uint8_t kind;
};
}  // namespace

TEST(XMLLineType, ClassifiesEachKindOfLine)
{
    const LineCase cases[] = {
        {"<?xml version=\"1.0\"?>", XML_TEXT},
        {"<!-- note -->", XML_COMMENT},
        {"<!-- note", XML_TEXT},
        {"-->", XML_TEXT},
        {"<KEY>value</KEY>", XML_ATTRIBUTE},
        {"<KEY></KEY>", XML_ATTRIBUTE},
        {"<KEY>1</OTHER>", XML_ATTRIBUTE},
        {"<A</>>", XML_ATTRIBUTE},
        {"<KEY>a<b</KEY>", XML_NODE_OPEN},
        {"<A><B>", XML_NODE_OPEN},
        {"<NAME/>", XML_NODE_OPEN},
        {"<NAME>", XML_NODE_OPEN},
        {"<>", XML_NODE_OPEN},
        {"</NAME>", XML_NODE_CLOSE},
        {"</>", XML_NODE_CLOSE},
        {"<", XML_TEXT},
        {">", XML_TEXT},
        {" <NAME>", XML_TEXT},
        {"plain text", XML_TEXT},
        {"", XML_TEXT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetXMLLineType(c.line), c.kind) << '"' << c.line << '"';
}

TEST(XMLLineText, TagAndValueOfWellFormedAndMalformedLines)
{
    struct Case {
        const char* line;
        const char* tag;
        const char* value;
    };
    const Case cases[] = {
        {"<KEY>value</KEY>", "KEY", "value"},
        {"<KEY></KEY>", "KEY", ""},
        {"<K> blanks kept </K>", "K", " blanks kept "},
        // Malformed lines give empty texts instead of failing.
        {"<A</B>>", "A</B", ""},
        {"<A</>>", "A</", ""},
        {"no brackets", "", ""},
        {"<open only", "", ""},
        {"close> only", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetXMLTagText(c.line), c.tag) << c.line;
        EXPECT_EQ(GetXMLValueText(c.line), c.value) << c.line;
    }
}

TEST(XMLLineText, StripTagAndCountChar)
{
    const std::pair<const char*, const char*> strips[] = {
        {"<NAME>", "NAME"}, {"</NAME>", "NAME"}, {"<NAME/>", "NAME"}, {"NAME", "NAME"},
        {"<>", ""},         {">", ""},           {"<A>>", "A>>"},    {"< A B >", " A B "},
    };
    for (const auto& [in, out] : strips)
        EXPECT_EQ(StripXMLTag(in), out) << in;

    EXPECT_EQ(CountChar("<a<b>", "<x"), 2u);
    EXPECT_EQ(CountChar("abc", ""), 0u);
    EXPECT_EQ(CountChar(std::string("\xff\x01\xff", 3), "\xff"), 2u);
}

TEST(XMLLines, UnindentTrimsOnlyBlanksAndDropsEmptyLines)
{
    std::vector<std::string> lines = {"\t\t<A>  ", "", "   ", "<B>", " \x01x\x01 "};
    UnindentXMLLines(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"<A>", "<B>", "\x01x\x01"}));
}

TEST(XMLLines, IndentFollowsNestingAndNeverGoesBelowTheMargin)
{
    std::vector<std::string> lines = {"<A>", "<B>", "<K>1</K>", "</B>", "</A>", "</A>", "", "<!-- c -->"};
    IndentXMLLines(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"<A>", "\t<B>", "\t\t<K>1</K>", "\t</B>", "</A>", "</A>",
                                               "", "<!-- c -->"}));

    // Past 64 levels the indentation stays at 64 tabs, on the way in and out.
    std::vector<std::string> deep(100, "<N>");
    deep.push_back("<K>1</K>");
    deep.insert(deep.end(), 100, "</N>");
    IndentXMLLines(deep);
    const auto tabs = [&deep](std::size_t i) { return deep[i].find_first_not_of('\t'); };
    EXPECT_EQ(tabs(63), 63u);
    EXPECT_EQ(tabs(64), 64u);
    EXPECT_EQ(tabs(99), 64u);
    EXPECT_EQ(deep[100], std::string(64, '\t') + "<K>1</K>");
    EXPECT_EQ(tabs(101), 64u);
    EXPECT_EQ(tabs(136), 64u);
    EXPECT_EQ(tabs(137), 63u);
    EXPECT_EQ(deep.back(), "</N>");
}
