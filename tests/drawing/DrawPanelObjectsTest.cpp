#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/DrawPanelObjects.h"
#include "components/Xmlnode.h"
#include "platform/Random.h"
#include "Printers.h"

namespace {

// ---------------------------------------------------------------- link geometry

struct LinkGeometryCase {
    const char* name;
    QPoint source;
    QPoint target;
    int length;
    QPoint labelPoint;
};
void PrintTo(const LinkGeometryCase& c, std::ostream* os) { *os << c.name; }

class LinkGeometry : public testing::TestWithParam<LinkGeometryCase> {};

TEST_P(LinkGeometry, LengthIsTruncatedAndTheLabelPointLiesHalfWayBackFromTheTarget)
{
    const LinkGeometryCase& c = GetParam();
    QPoint source = c.source;
    QPoint target = c.target;
    TDPLinkObject link("", "A", "B", &source, &target, 0);
    EXPECT_EQ(link.GetLength(), c.length);
    EXPECT_EQ(link.GetMidPoint(), c.labelPoint);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkGeometry,
    testing::Values(LinkGeometryCase{"SamePoint", {40, 40}, {40, 40}, 0, {40, 40}},
                    LinkGeometryCase{"Horizontal", {0, 0}, {100, 0}, 100, {50, 0}},
                    LinkGeometryCase{"VerticalUpwards", {10, 100}, {10, 20}, 80, {10, 60}},
                    // 30 - 0.6 x 25 comes out a hair below 15 in double precision: truncated to 14
                    LinkGeometryCase{"ThreeFourFive", {0, 0}, {30, 40}, 50, {14, 20}},
                    // sqrt(2) * 10 = 14.14: length 14, half 7 back along 45 degrees (4.95 each way)
                    LinkGeometryCase{"DiagonalTruncated", {0, 0}, {10, 10}, 14, {5, 5}},
                    LinkGeometryCase{"TowardsTheOrigin", {100, 100}, {0, 0}, 141, {49, 49}},
                    // an odd length: half of 101 is 50, measured from the target
                    LinkGeometryCase{"OddLength", {0, 0}, {0, 101}, 101, {0, 51}}),
    [](const testing::TestParamInfo<LinkGeometryCase>& info) { return std::string(info.param.name); });

TEST(LinkLabelRect, IsCentredOnTheLabelPointAndItsBorderIsOutside)
{
    QPoint source(0, 0);
    QPoint target(100, 0);
    TDPLinkObject link("x", "A", "B", &source, &target, 0);
    const QRect rect = link.GetLabelRect(13, 31);  // halves 6 and 15
    EXPECT_EQ(rect.x(), 35);
    EXPECT_EQ(rect.y(), -6);
    EXPECT_EQ(RectRight(rect), 65);
    EXPECT_EQ(RectBottom(rect), 6);
    EXPECT_TRUE(TDPLinkObject::PointInRect(rect, {50, 0}));
    EXPECT_TRUE(TDPLinkObject::PointInRect(rect, {36, -5}));
    for (QPoint border : {QPoint(35, 0), QPoint(65, 0), QPoint(50, -6), QPoint(50, 6)})
        EXPECT_FALSE(TDPLinkObject::PointInRect(rect, border)) << border.x() << "," << border.y();
}

TEST(IconLabelPos, OddHeightLiftsTheTextByOneLessThanItsHeight)
{
    const TDPIconObject icon("A", "a", {100, 200}, 0);
    // 13 high: 12 above Y + offset - 3; centred on X with a truncated half width
    EXPECT_EQ(icon.GetLabelPos(13, 21, 28), QPoint(90, 200 + 28 - 3 - 12));
    EXPECT_EQ(icon.GetLabelPos(14, 20, 28), QPoint(90, 200 + 28 - 3 - 14));
}

// ---------------------------------------------------------------- lists

// Records the lists' events as text.
struct ListEvents {
    std::vector<std::string> lines;
    void Bind(TDPIconObjectList& icons)
    {
        icons.OnItemCreated = [this](TDPIconObject* icon) { lines.push_back("icon created " + icon->Name); };
        icons.AfterItemDelete = [this](const std::string& name) { lines.push_back("icon deleted " + name); };
    }
    void Bind(TDPLinkObjectList& links)
    {
        links.OnItemCreated = [this](TDPLinkObject* link) { lines.push_back("link created " + link->Label); };
        links.AfterItemDelete = [this](const std::string& s, const std::string& t) {
            lines.push_back("link deleted " + s + ">" + t);
        };
    }
};

TEST(IconList, DuplicateNamesKeepBothAndLookupsActOnTheOlderFirst)
{
    TDPIconObjectList icons;
    ListEvents events;
    events.Bind(icons);
    TDPIconObject* older = icons.Add("A", "first", {1, 1}, 0);
    TDPIconObject* newer = icons.Add("A", "second", {2, 2}, 1);
    EXPECT_EQ(icons.GetCount(), 2u);
    EXPECT_EQ(icons.GetIcon("A"), older);
    icons.Delete("A");
    EXPECT_EQ(icons.GetIcon("A"), newer);
    icons.Delete("A");
    EXPECT_FALSE(icons.Exists("A"));
    icons.Delete("A");  // nothing left: no event
    EXPECT_EQ(events.lines, (std::vector<std::string>{"icon created A", "icon created A", "icon deleted A",
                                                      "icon deleted A"}));
}

TEST(IconList, EmptyNameGivesTheItemARandomNameWhileTheIconKeepsItsEmptyName)
{
    platform::SeedRandom(7);
    TDPIconObjectList icons;
    TDPIconObject* icon = icons.Add("", "label", {0, 0}, 0);
    EXPECT_TRUE(icon->Name.empty());
    const std::vector<std::string>& names = *icons.GetNameList();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].size(), 4u);
    EXPECT_EQ(icons.GetIcon(names[0]), icon);
    EXPECT_EQ(icons.GetIcon(""), nullptr);
}

TEST(LinkList, KeysAreDirectedAndASecondAddChangesNothing)
{
    TDPLinkObjectList links;
    ListEvents events;
    events.Bind(links);
    QPoint a(0, 0);
    QPoint b(10, 10);
    ASSERT_NE(links.Add("A", "B", "", &a, &b, 32768), nullptr);
    ASSERT_NE(links.Add("B", "A", "back", &b, &a, 255), nullptr);
    EXPECT_EQ(links.Add("A", "B", "other", &a, &b, 1), nullptr);
    EXPECT_EQ(links.GetCount(), 2u);
    EXPECT_EQ(links.GetLink("A", "B")->Label, "A:B");
    EXPECT_EQ(links.GetLink("A", "B")->Color, 32768u);
    EXPECT_EQ(*links.GetNameList(), (std::vector<std::string>{"A=B", "B=A"}));
    EXPECT_EQ(*links.GetSourceNameList(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(*links.GetTargetNameList(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(events.lines, (std::vector<std::string>{"link created A:B", "link created back"}));
}

TEST(LinkList, DeleteIconLinksRemovesEveryLinkTouchingTheIconAndReportsEachOnce)
{
    TDPLinkObjectList links;
    QPoint p;
    for (auto [s, t] : std::vector<std::pair<const char*, const char*>>{
             {"A", "B"}, {"C", "D"}, {"B", "A"}, {"B", "D"}, {"A", "C"}})
        links.Add(s, t, "", &p, &p, 0);
    ListEvents events;
    events.Bind(links);
    links.DeleteIconLinks("B");
    EXPECT_EQ(events.lines, (std::vector<std::string>{"link deleted A>B", "link deleted B>A", "link deleted B>D"}));
    EXPECT_EQ(*links.GetNameList(), (std::vector<std::string>{"C=D", "A=C"}));
    links.Delete("X", "Y");  // no such link: no event
    EXPECT_EQ(events.lines.size(), 3u);
}

TEST(ListSavedForm, WritesTheAttributesInOrderAndReadsThemBack)
{
    TDPIconObjectList icons;
    icons.Add("P1", "Pump", {-5, 300}, 2);
    icons.Add("P2", "", {28, 28}, 0);
    TDPLinkObjectList links;
    links.Add("P1", "P2", "flow", &icons.GetIcon("P1")->Pos, &icons.GetIcon("P2")->Pos, 32768);

    TXMLNode iconNode;
    TXMLNode linkNode;
    icons.GetSaveData(&iconNode);
    links.GetSaveData(&linkNode);
    ASSERT_EQ(iconNode.u32GetNodeCount(), 2u);
    const TXMLNode* item = iconNode.GetNodeAt(0);
    EXPECT_EQ(item->Name, "ICON_ITEM");
    std::vector<std::string> attributes;
    for (std::uint32_t i = 0; i < item->u32GetAttributeCount(); ++i)
        attributes.push_back(item->GetAttributeAt(i)->Name + "=" + item->GetAttributeAt(i)->Value);
    EXPECT_EQ(attributes, (std::vector<std::string>{"ICON_LABEL=Pump", "ICON_NAME=P1", "ICON_INDEX=2",
                                                    "ICON_XPOS=-5", "ICON_YPOS=300"}));
    const TXMLNode* linkItem = linkNode.GetNodeAt(0);
    EXPECT_EQ(linkItem->Name, "LINK_ITEM");
    attributes.clear();
    for (std::uint32_t i = 0; i < linkItem->u32GetAttributeCount(); ++i)
        attributes.push_back(linkItem->GetAttributeAt(i)->Name + "=" + linkItem->GetAttributeAt(i)->Value);
    EXPECT_EQ(attributes, (std::vector<std::string>{"SOURCE_ICON_NAME=P1", "TARGET_ICON_NAME=P2",
                                                    "LINK_LABEL=flow", "LINK_COLOR=32768"}));

    TDPIconObjectList readIcons;
    TDPLinkObjectList readLinks;
    readIcons.SetSaveData(&iconNode);
    readLinks.SetSaveData(&linkNode);
    ASSERT_EQ(readIcons.GetCount(), 2u);
    EXPECT_EQ(readIcons.GetIcon(0u)->Label, "Pump");
    EXPECT_EQ(readIcons.GetIcon(0u)->Pos, QPoint(-5, 300));
    EXPECT_EQ(readIcons.GetIcon(0u)->ImageIndex, 2);
    EXPECT_EQ(readIcons.GetIcon(1u)->Name, "P2");
    ASSERT_EQ(readLinks.GetCount(), 1u);
    EXPECT_EQ(readLinks.GetLink("P1", "P2")->Label, "flow");
    EXPECT_EQ(readLinks.GetLink("P1", "P2")->Color, 32768u);
    EXPECT_EQ(readLinks.GetLink("P1", "P2")->SourcePos, nullptr);
}

TEST(ListSavedForm, ChildrenOfAnyNameAndWithoutAttributesGiveDefaultObjects)
{
    TXMLNode node;
    node.AddNode("SOMETHING");
    node.AddNode("ICON_ITEM")->AddAttribute("ICON_XPOS", "twelve");
    TDPIconObjectList icons;
    icons.SetSaveData(&node);
    ASSERT_EQ(icons.GetCount(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(icons.GetIcon(i)->Name.empty());
        EXPECT_EQ(icons.GetIcon(i)->Pos, QPoint(0, 0));
        EXPECT_EQ(icons.GetIcon(i)->ImageIndex, 0);
    }
    TDPLinkObjectList links;
    links.SetSaveData(&node);
    ASSERT_EQ(links.GetCount(), 2u);  // appended without the duplicate check
    EXPECT_EQ(links.GetLink(0u)->Color, 0u);
    EXPECT_TRUE(links.GetLink(0u)->Label.empty());
}

}  // namespace
