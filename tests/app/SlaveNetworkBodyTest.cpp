// Reading a slave's network body in place: the window's attributes and each
// unit come out as a parse of the whole body gives them, for the owner's own
// bodies and for odd and hostile ones; a unit stepped over by its hint is the
// same as one read; the bounds of a received body hold, hinted units included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/SlaveNetworkBody.h"
#include "comm/CommStackPacket.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

namespace {

// A body as an owner writes it: attributes, then the four units.
std::string OwnerBody(const std::string& value = "700", const std::string& lineBreak = "\r\n")
{
    std::string text = "<SLAVE>" + lineBreak + "<SLAVE_ID>AAAA0001</SLAVE_ID>" + lineBreak +
                       "<NAME>Pump</NAME>" + lineBreak;
    for (int i = 0; i < 4; ++i) {
        text += "<EXTENSION_" + std::to_string(i) + ">" + lineBreak + "<DEVICE_TYPE>1</DEVICE_TYPE>" + lineBreak +
                "<AI1>" + lineBreak + "<VALUE>" + (i == 0 ? value : "0") + "</VALUE>" + lineBreak + "</AI1>" +
                lineBreak + "</EXTENSION_" + std::to_string(i) + ">" + lineBreak;
    }
    return text + "</SLAVE>" + lineBreak;
}

std::string Text(const TXMLNode* node) { return node ? node->strGetAsText() : "(none)"; }

// The SLAVE element of a parse of the whole body, its attributes only.
std::string ParsedWindow(TXMLNode* slave)
{
    TXMLNode attributes;
    attributes.Name = slave->Name;
    for (std::uint32_t i = 0; i < slave->u32GetAttributeCount(); ++i) {
        const TXMLAttribute* a = slave->GetAttributeAt(i);
        attributes.AddAttribute(a->Name, a->Value);
    }
    return attributes.strGetAsText();
}

struct Body {
    std::string name;
    std::string text;
    friend void PrintTo(const Body& b, std::ostream* os) { *os << b.name; }
};

class SlaveNetworkBodyRead : public ::testing::TestWithParam<Body> {};

TEST_P(SlaveNetworkBodyRead, GivesWhatAWholeParseGives)
{
    const std::string& text = GetParam().text;
    TXMLFile whole;
    whole.ParseText(text, TCommStackPacket::kMaxBodyDepth, TCommStackPacket::kMaxBodyNodes,
                    TCommStackPacket::kMaxBodyAttributes);
    TXMLNode* slave = whole.GetNode("SLAVE", false);

    TSlaveNetworkBody body;
    ASSERT_EQ(body.Read(text), slave != nullptr);
    if (!slave) return;
    EXPECT_EQ(Text(body.Window()), ParsedWindow(slave));
    for (int i = 0; i < TSlaveNetworkBody::UnitCount; ++i) {
        TXMLNode* unit = slave->GetNode("EXTENSION_" + std::to_string(i), false);
        EXPECT_EQ(body.HasUnit(i), unit != nullptr) << i;
        EXPECT_EQ(Text(body.ParseUnit(i).get()), Text(unit)) << i;
    }

    // Read again with the units of the first read as hints: the same.
    TSlaveNetworkBody first;
    first.Read(text);
    TSlaveNetworkBody::Hints hints{};
    for (int i = 0; i < TSlaveNetworkBody::UnitCount; ++i) hints[i] = {first.UnitText(i), first.UnitCounts(i)};
    int asked = 0;
    TSlaveNetworkBody hinted;
    ASSERT_TRUE(hinted.Read(text, [&](const TXMLNode&) {
        ++asked;
        return hints;
    }));
    EXPECT_LE(asked, 1);
    EXPECT_EQ(Text(hinted.Window()), ParsedWindow(slave));
    for (int i = 0; i < TSlaveNetworkBody::UnitCount; ++i) {
        EXPECT_EQ(hinted.UnitText(i), first.UnitText(i)) << i;
        EXPECT_EQ(Text(hinted.ParseUnit(i).get()), Text(slave->GetNode("EXTENSION_" + std::to_string(i), false)))
            << i;
        // Only a closed unit makes a hint.
        EXPECT_EQ(hinted.UnitHinted(i), first.UnitCounts(i).Elements > 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, SlaveNetworkBodyRead,
    ::testing::Values(
        Body{"Owner", OwnerBody()},
        Body{"LoneCarriageReturns", OwnerBody("701", "\r")},
        Body{"LoneLineFeedsAndBlanks", "  <SLAVE>\n\t<NAME>A</NAME>  \n<EXTENSION_1>\n <X>1</X>\n</EXTENSION_1>\n</SLAVE>"},
        Body{"AttributesAfterAndBetweenUnits",
             "<SLAVE>\r\n<EXTENSION_0>\r\n<V>1</V>\r\n</EXTENSION_0>\r\n<NAME>late</NAME>\r\n<EXTENSION_2>\r\n<V>2</"
             "V>\r\n</EXTENSION_2>\r\n<SLAVE_ID>X</SLAVE_ID>\r\n</SLAVE>\r\n"},
        Body{"FirstOfTwoUnitsOfOneName",
             "<SLAVE>\r\n<EXTENSION_0>\r\n<V>1</V>\r\n</EXTENSION_0>\r\n<EXTENSION_0>\r\n<V>2</V>\r\n</"
             "EXTENSION_0>\r\n</SLAVE>\r\n"},
        Body{"UnitNestedDeeperIsNoUnit",
             "<SLAVE>\r\n<OTHER>\r\n<EXTENSION_0>\r\n<V>1</V>\r\n</EXTENSION_0>\r\n</OTHER>\r\n</SLAVE>\r\n"},
        Body{"SlaveAsChildOfAnEarlierElement",
             "<SERVER>\r\n<NAME>x</NAME>\r\n<SLAVE>\r\n<NAME>inner</NAME>\r\n<EXTENSION_1>\r\n<V>1</V>\r\n</"
             "EXTENSION_1>\r\n</SLAVE>\r\n</SERVER>\r\n<SLAVE>\r\n<NAME>top</NAME>\r\n</SLAVE>\r\n"},
        Body{"OtherElementsFirst",
             "<SERVER>\r\n<NAME>x</NAME>\r\n<A>\r\n<SLAVE>\r\n<NAME>deep</NAME>\r\n</SLAVE>\r\n</A>\r\n</"
             "SERVER>\r\n<SLAVE>\r\n<NAME>top</NAME>\r\n<EXTENSION_3>\r\n</EXTENSION_3>\r\n</SLAVE>\r\n"},
        Body{"UnitNotClosed", "<SLAVE>\r\n<NAME>a</NAME>\r\n<EXTENSION_0>\r\n<V>1</V>\r\n<W>\r\n<X>2</X>\r\n"},
        Body{"UnreadableElementLinesAndText",
             "<SLAVE>\r\n<*<//>\r\n<V>1</V>\r\n<>\r\ntext\r\n<!-- c -->\r\n<EXTENSION_1>\r\n<A</>>\r\n<B>2</B>\r\n</"
             "EXTENSION_1>\r\n</SLAVE>\r\n"},
        Body{"NulEndsTheText", std::string("<SLAVE>\r\n<NAME>a</NAME>\r\n<EXTENSION_0>\r\n<V>1</V>\r\n</EXTENSION_0>\r\n") +
                                   std::string(1, '\0') + "<EXTENSION_1>\r\n</EXTENSION_1>\r\n</SLAVE>\r\n"},
        Body{"NoSlave", "<SERVER>\r\n<NAME>x</NAME>\r\n</SERVER>\r\n"}, Body{"Empty", ""}),
    [](const ::testing::TestParamInfo<Body>& info) { return info.param.name; });

// A hint steps over a unit only where the body holds its very text up to a
// line's end: a changed value, or more on the closing line, is read.
TEST(SlaveNetworkBody, HintStepsOverOnlyTheSameTextEndingALine)
{
    const std::string before = OwnerBody("700");
    TSlaveNetworkBody first;
    ASSERT_TRUE(first.Read(before));
    TSlaveNetworkBody::Hints hints{};
    for (int i = 0; i < 4; ++i) hints[i] = {first.UnitText(i), first.UnitCounts(i)};
    const auto source = [&](const TXMLNode&) { return hints; };

    TSlaveNetworkBody next;
    const std::string changed = OwnerBody("701");
    ASSERT_TRUE(next.Read(changed, source));
    EXPECT_FALSE(next.UnitHinted(0));
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(next.UnitHinted(i)) << i;
    EXPECT_NE(next.ParseUnit(0)->strGetAsText().find("701"), std::string::npos);

    std::string extended = before;
    const std::string close = "</EXTENSION_1>";
    extended.insert(extended.find(close) + close.size(), "<V>9</V>");
    TXMLFile whole;
    whole.ParseText(extended);
    ASSERT_TRUE(next.Read(extended, source));
    EXPECT_FALSE(next.UnitHinted(1));
    EXPECT_EQ(Text(next.ParseUnit(1).get()), Text(whole.GetNode("SLAVE", false)->GetNode("EXTENSION_1", false)));
}

// A unit read against its earlier text makes only the children whose text
// changed (the first of each name, the one a reader looks up); with other
// attributes of its own the whole unit is to be read.
TEST(SlaveNetworkBody, UnitChangesHoldOnlyTheChildrenThatChanged)
{
    const std::string before =
        "<SLAVE>\r\n<EXTENSION_0>\r\n<DEVICE_TYPE>1</DEVICE_TYPE>\r\n<AI1>\r\n<VALUE>700</VALUE>\r\n</"
        "AI1>\r\n<AI2>\r\n<VALUE>5</VALUE>\r\n</AI2>\r\n<AI1>\r\n<VALUE>1</VALUE>\r\n</AI1>\r\n</"
        "EXTENSION_0>\r\n</SLAVE>\r\n";
    TSlaveNetworkBody old;
    ASSERT_TRUE(old.Read(before));
    const std::string previous(old.UnitText(0));

    std::string after = before;
    after.replace(after.find("700"), 3, "701");
    // A second AI1 is never looked up: its change makes nothing.
    after.replace(after.find("<VALUE>1<"), 9, "<VALUE>2<");
    TSlaveNetworkBody now;
    ASSERT_TRUE(now.Read(after));
    const auto changes = now.ParseUnitChanges(0, previous);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->strGetAsText(),
              "<EXTENSION_0>\r\n<DEVICE_TYPE>1</DEVICE_TYPE>\r\n<AI1>\r\n<VALUE>701</VALUE>\r\n</AI1>\r\n</"
              "EXTENSION_0>\r\n");
    // The same text: the attributes only.
    EXPECT_EQ(old.ParseUnitChanges(0, previous)->u32GetNodeCount(), 0u);

    std::string retyped = after;
    retyped.replace(retyped.find("<DEVICE_TYPE>1<"), 15, "<DEVICE_TYPE>2<");
    ASSERT_TRUE(now.Read(retyped));
    EXPECT_FALSE(now.ParseUnitChanges(0, previous));
    EXPECT_FALSE(now.ParseUnitChanges(1, previous));
}

TEST(SlaveNetworkBody, BoundsHoldForReadAndHintedUnits)
{
    // Elements nested deeper than a received body may be.
    std::string deep = "<SLAVE>\r\n<EXTENSION_0>\r\n";
    for (std::uint32_t i = 0; i < TCommStackPacket::kMaxBodyDepth; ++i) deep += "<N" + std::to_string(i) + ">\r\n";
    TSlaveNetworkBody body;
    EXPECT_THROW(body.Read(deep), TXMLLimitError);

    // Too many attributes, some of them in a unit stepped over by its hint.
    const std::string unit = "<EXTENSION_0>\r\n<V>1</V>\r\n</EXTENSION_0>";
    TSlaveNetworkBody::Hints hints{};
    hints[0] = {unit, {1, TCommStackPacket::kMaxBodyAttributes, 1}};
    const std::string text = "<SLAVE>\r\n<NAME>a</NAME>\r\n" + unit + "\r\n</SLAVE>\r\n";
    EXPECT_THROW(body.Read(text, [&](const TXMLNode&) { return hints; }), TXMLLimitError);
    hints[0].Sizes = {1, 1, TCommStackPacket::kMaxBodyDepth};
    EXPECT_THROW(body.Read(text, [&](const TXMLNode&) { return hints; }), TXMLLimitError);
    hints[0].Sizes = {1, 1, 2};
    ASSERT_TRUE(body.Read(text, [&](const TXMLNode&) { return hints; }));
    EXPECT_TRUE(body.UnitHinted(0));
}

}  // namespace
