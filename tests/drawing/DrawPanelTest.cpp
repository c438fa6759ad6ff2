#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <string>
#include <vector>

#include "components/DrawPanel.h"
#include "components/Xmlnode.h"
#include "platform/Errors.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "Printers.h"

namespace {

QColor At(const TDrawPanel& panel, int x, int y) { return panel.BackPlane().pixelColor(x, y); }

const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
const QColor kGreen(0, 128, 0);
const QColor kYellow(255, 255, 0);

int CountColour(const TDrawPanel& panel, const QRect& area, const QColor& colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) count += At(panel, x, y) == colour;
    return count;
}

// ---------------------------------------------------------------- geometry

struct PointCase {
    const char* name;
    QPoint a;
    QPoint b;
    int distance;
    QPoint expected;
};
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class CountRPosCases : public testing::TestWithParam<PointCase> {};

TEST_P(CountRPosCases, GivesThePointAtTheDistanceFromATowardsB)
{
    const PointCase& c = GetParam();
    EXPECT_EQ(TDrawPanel::CountRPos(c.a, c.b, c.distance), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountRPosCases,
                         testing::Values(PointCase{"Down", {100, 100}, {100, 300}, 28, {100, 128}},
                                         PointCase{"Up", {100, 300}, {100, 100}, 28, {100, 272}},
                                         PointCase{"Right", {0, 50}, {200, 50}, 28, {28, 50}},
                                         PointCase{"Left", {200, 50}, {0, 50}, 28, {172, 50}},
                                         // 3-4-5 triangle: 0.6 and 0.8 of 25, truncated
                                         PointCase{"DiagonalDownRight", {0, 0}, {300, 400}, 25, {15, 20}},
                                         PointCase{"DiagonalUpLeft", {300, 400}, {0, 0}, 25, {285, 380}}),
                         [](const testing::TestParamInfo<PointCase>& info) { return std::string(info.param.name); });

struct ArrowCase {
    const char* name;
    QPoint a;
    QPoint b;
    int distance;
    int arrowSize;
    QPoint tip;
    QPoint barb1;
    QPoint barb2;
};
void PrintTo(const ArrowCase& c, std::ostream* os) { *os << c.name; }

class ArrowHeads : public testing::TestWithParam<ArrowCase> {};

TEST_P(ArrowHeads, TipAndBarbsAreTruncatedFromTheStoredTip)
{
    const ArrowCase& c = GetParam();
    TDrawPanel panel;
    panel.ArrowSize = static_cast<std::uint16_t>(c.arrowSize);
    panel.vCountArrowPoints(c.a, c.b, c.distance);
    EXPECT_EQ(panel.ArrowPoints()[0], c.tip);
    EXPECT_EQ(panel.ArrowPoints()[1], c.barb1);
    EXPECT_EQ(panel.ArrowPoints()[2], c.barb2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrowHeads,
    testing::Values(
        // the vertical case: 9 pixels either side whatever the size, almost s further on (sin 55 rad)
        ArrowCase{"VerticalSourceBelow", {100, 100}, {100, 300}, 28, 20, {100, 128}, {109, 147}, {91, 147}},
        ArrowCase{"VerticalSourceAbove", {100, 300}, {100, 100}, 28, 20, {100, 272}, {109, 252}, {91, 252}},
        ArrowCase{"VerticalLargeHead", {100, 100}, {100, 300}, 28, 40, {100, 128}, {109, 167}, {91, 167}},
        // horizontal: the barbs run back 20 px at 0.4425 rad either side (cos 35 = -0.9036, sin 35 = -0.4282)
        ArrowCase{"HorizontalSourceRight", {100, 100}, {300, 100}, 28, 20, {128, 100}, {146, 108}, {146, 91}},
        ArrowCase{"HorizontalSourceLeft", {300, 100}, {100, 100}, 28, 20, {272, 100}, {253, 108}, {253, 91}},
        // slanted: each axis takes its own side (3-4-5 triangle, truncated)
        ArrowCase{"TowardsDownLeft", {300, 100}, {100, 250}, 28, 20, {277, 116}, {267, 133}, {257, 119}},
        ArrowCase{"TowardsUpRight", {100, 250}, {300, 100}, 28, 20, {122, 233}, {131, 215}, {141, 229}}),
    [](const testing::TestParamInfo<ArrowCase>& info) { return std::string(info.param.name); });

TEST(DrawPanelGeometry, LargestRadiusOfTheDefaultIconIs28AndFollowsTheSizes)
{
    TDrawPanel panel;
    EXPECT_EQ(panel.IconPicture().size(), QSize(20, 20));
    EXPECT_EQ(panel.GetMaxRadius(), 28);
    panel.vSetLabelFontSize(20);
    panel.vSetHiLiteDist(3);
    EXPECT_EQ(panel.GetMaxRadius(), 15 + 20 + 3 + 2);
}

struct PlacementCase {
    const char* name;
    QPoint asked;
    QPoint placed;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class IconPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(IconPlacement, PullsTheIconInsideTheBackPlaneOrCentresIt)
{
    TDrawPanel panel;
    panel.HorzScrollBar()->setValue(40);
    panel.VertScrollBar()->setValue(60);
    panel.CreateIcon("I", "", GetParam().asked, 0);
    // (-1, -1) stands for the centre of the drawing area shown: the 300 x 300
    // control less its scroll bars, scrolled by (40, 60).
    const QPoint centre(panel.ClientWidth() / 2 + 40, panel.ClientHeight() / 2 + 60);
    EXPECT_EQ(panel.GetIconObject("I")->Pos, GetParam().placed == QPoint(-1, -1) ? centre : GetParam().placed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IconPlacement,
    testing::Values(PlacementCase{"Origin", {0, 0}, {28, 28}},
                    PlacementCase{"BeyondTheBackPlane", {5000, 5000}, {1972, 1972}},
                    PlacementCase{"BothNegativeCentresInTheWindowShown", {-1, -1}, {-1, -1}},
                    PlacementCase{"OnlyXNegative", {-1, 300}, {28, 300}},
                    PlacementCase{"Inside", {500, 700}, {500, 700}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- content operations

TEST(DrawPanelContent, DeletingAnIconReportsItsLinksOneByOneThenTheIcon)
{
    TDrawPanel panel;
    std::vector<std::string> events;
    panel.OnIconCreated = [&](TDPIconObject* icon) { events.push_back("created " + icon->Name); };
    panel.OnLinkCreated = [&](TDPLinkObject* link) { events.push_back("linked " + link->Label); };
    panel.AfterLinkDelete = [&](const std::string& s, const std::string& t) {
        events.push_back("unlinked " + s + ">" + t);
    };
    panel.AfterIconDelete = [&](const std::string& name) { events.push_back("deleted " + name); };
    for (const char* name : {"A", "B", "C"}) panel.CreateIcon(name, "", 100, 100, 0);
    EXPECT_TRUE(panel.CreateLink("A", "B", ""));
    EXPECT_TRUE(panel.CreateLink("B", "A", "back"));
    EXPECT_TRUE(panel.CreateLink("A", "C", "ac"));
    EXPECT_TRUE(panel.CreateLink("A", "B", "again"));  // exists: true, no event
    EXPECT_FALSE(panel.CreateLink("A", "missing", ""));
    events.clear();

    panel.DelIcon("B");
    EXPECT_EQ(events, (std::vector<std::string>{"unlinked A>B", "unlinked B>A", "deleted B"}));
    events.clear();
    panel.DelIcon("nothing");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(panel.u32GetLinkCount(), 1u);
    panel.Clear();  // reports nothing
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(panel.u32GetIconCount(), 0u);
}

TEST(DrawPanelContent, DeletingTheActiveLinkAnyWayEndsTheLinkSelection)
{
    TDrawPanel panel;
    panel.CreateIcon("A", "", 100, 100, 0);
    panel.CreateIcon("B", "", 400, 100, 0);
    panel.CreateLink("A", "B", "ab");
    panel.vSetActiveLink("A", "B");
    ASSERT_TRUE(panel.LinkActive());
    panel.DelIcon("B");
    EXPECT_FALSE(panel.LinkActive());
    EXPECT_EQ(panel.ActiveLink(), nullptr);
    panel.ChangeActiveLinkColor(255);  // nothing to change
    panel.DelActiveLink();
    EXPECT_EQ(panel.u32GetLinkCount(), 0u);
}

TEST(DrawPanelHitTest, AreaIsTwiceThePictureWithItsBorderOutsideAndOverlapsPickDifferently)
{
    TDrawPanel panel;
    panel.CreateIcon("first", "", 200, 200, 0);
    panel.CreateIcon("second", "", 215, 200, 0);
    EXPECT_TRUE(panel.bCheckIconPos(QPoint(200, 200), QPoint(219, 200)));
    EXPECT_FALSE(panel.bCheckIconPos(QPoint(200, 200), QPoint(220, 200)));
    EXPECT_FALSE(panel.bCheckIconPos(QPoint(200, 200), QPoint(200, 180)));
    EXPECT_EQ(panel.strGetIconName(210, 200), "first");
    panel.vSetActiveIcon(210, 200);
    EXPECT_EQ(panel.ActiveIconsList(), std::vector<std::string>{"second"});
    EXPECT_EQ(panel.strGetIconName(600, 600), "0");
    EXPECT_EQ(panel.pGetIconObject(600, 600), nullptr);
}

TEST(DrawPanelHitTest, IconWithAnEmptyNameSelectsNothing)
{
    TDrawPanel panel;
    panel.CreateIcon("", "nameless", 300, 300, 0);
    panel.vSetActiveIcon(300, 300);
    EXPECT_FALSE(panel.IconActive());
    EXPECT_EQ(panel.ActiveIcon(), nullptr);
    EXPECT_EQ(panel.u32GetActiveIconCount(), 0u);
    panel.MouseDown(mbLeft, ssLeft, 100, 100);
    panel.MouseMove(ssLeft, 120, 120);
    panel.MouseUp(mbLeft, 0, 120, 120);
    EXPECT_EQ(panel.GetIconObjectByIndex(0)->Pos, QPoint(300, 300));
}

TEST(DrawPanelHitTest, LinkIsPickedByItsLabelOnly)
{
    TDrawPanel panel;
    panel.CreateIcon("A", "", 100, 100, 0);
    panel.CreateIcon("B", "", 500, 100, 0);
    panel.CreateLink("A", "B", "pipe");
    EXPECT_NE(panel.pGetLinkObject(300, 100), nullptr);
    EXPECT_EQ(panel.pGetLinkObject(200, 100), nullptr);  // on the line, away from the label
    panel.vSetActiveLink(200, 100);
    EXPECT_FALSE(panel.LinkActive());
    panel.vSetActiveLink(300, 100);
    EXPECT_TRUE(panel.LinkActive());
    EXPECT_EQ(panel.ActiveLinkInfo().Label, "pipe");
}

struct SetterCase {
    const char* name;
    void (*apply)(TDrawPanel&);
    int fontSize;
    int linkWidth;
    int pathWidth;
};
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

class SettersWithRules : public testing::TestWithParam<SetterCase> {};

TEST_P(SettersWithRules, ClampOrRefuseValues)
{
    TDrawPanel panel;
    GetParam().apply(panel);
    EXPECT_EQ(panel.LabelFontSize, GetParam().fontSize);
    EXPECT_EQ(panel.LineWidth_Link, GetParam().linkWidth);
    EXPECT_EQ(panel.LineWidth_Path, GetParam().pathWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettersWithRules,
    testing::Values(SetterCase{"FontBelowRange", [](TDrawPanel& p) { p.vSetLabelFontSize(4); }, 9, 2, 6},
                    SetterCase{"FontAboveRange", [](TDrawPanel& p) { p.vSetLabelFontSize(40); }, 30, 2, 6},
                    SetterCase{"LinkWidthZero", [](TDrawPanel& p) { p.vSetLinkWidth(0); }, 10, 1, 6},
                    SetterCase{"LinkWidthRaisesPath", [](TDrawPanel& p) { p.vSetLinkWidth(8); }, 10, 8, 10},
                    SetterCase{"PathTooThinIgnored", [](TDrawPanel& p) { p.vSetPathWidth(4); }, 10, 2, 6},
                    SetterCase{"PathWideEnough", [](TDrawPanel& p) { p.vSetPathWidth(5); }, 10, 2, 5}),
    [](const testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });

TEST(DrawPanelBackPlane, AcceptsUpTo2000EitherWayAndNothingBelowTheControl)
{
    TDrawPanel panel;
    panel.CreateIcon("edge", "", 1900, 1900, 0);
    panel.vSetBackPlaneWidth(1000);
    panel.vSetBackPlaneHeight(800);
    EXPECT_EQ(panel.GetBackPlaneWidth(), 1000);
    EXPECT_EQ(panel.GetBackPlaneHeight(), 800);
    EXPECT_EQ(panel.GetIconObject("edge")->Pos, QPoint(1000 - 28, 800 - 28));
    panel.vSetBackPlaneWidth(2000);
    panel.vSetBackPlaneHeight(2000);
    EXPECT_EQ(panel.GetBackPlaneWidth(), 2000);
    EXPECT_EQ(panel.GetBackPlaneHeight(), 2000);
    // Nothing narrower or lower than the drawing area (the control less its scroll bars).
    for (int refused : {2001, panel.ClientWidth() - 1}) panel.vSetBackPlaneWidth(refused);
    for (int refused : {2001, panel.ClientHeight() - 1}) panel.vSetBackPlaneHeight(refused);
    EXPECT_EQ(panel.GetBackPlaneWidth(), 2000);
    EXPECT_EQ(panel.GetBackPlaneHeight(), 2000);
}

TEST(DrawPanelBackPlane, ResizeKeepsTheMinimumAndStaysWithinTheBackPlane)
{
    QWidget host;
    host.resize(1000, 1000);
    auto* shown = new TDrawPanel(&host);
    host.show();
    TDrawPanel& panel = *shown;
    panel.resize(100, 400);
    EXPECT_EQ(panel.size(), QSize(156, 400));
    panel.vSetBackPlaneWidth(500);
    panel.resize(900, 300);
    EXPECT_EQ(panel.size(), QSize(500, 300));
    panel.vSetVirtualBackPlane(false);
    panel.resize(400, 350);
    EXPECT_EQ(panel.GetBackPlaneWidth(), 400);
    EXPECT_EQ(panel.GetBackPlaneHeight(), 350);
}

// ---------------------------------------------------------------- saved data

std::vector<std::string> AttributeLines(const TXMLNode& node)
{
    std::vector<std::string> lines;
    for (std::uint32_t i = 0; i < node.u32GetAttributeCount(); ++i)
        lines.push_back(node.GetAttributeAt(i)->Name + "=" + node.GetAttributeAt(i)->Value);
    return lines;
}

TEST(DrawPanelSavedData, WritesTheAttributesInOrderWithTheirDefaultsThenBothLists)
{
    TDrawPanel panel;
    TXMLNode node;
    panel.GetSaveData(&node);
    EXPECT_EQ(AttributeLines(node),
              (std::vector<std::string>{
                  "BACKGROUND_COLOR=16777215", "BORDER_COLOR=0", "HILITE_COLOR=16711680", "LINK_COLOR=32768",
                  "PATH_COLOR=255", "ICON_LABEL_COLOR=0", "ICON_LABEL_BG_COLOR=65535", "LINK_LABEL_COLOR=255",
                  "LINK_LABEL_BG_COLOR=65535", "MULTI_SELECT_COLOR=0", "BACKPLANE_WIDTH=2000",
                  "BACKPLANE_HEIGHT=2000", "LINK_WIDTH=2", "HILITE_WIDTH=2", "PATH_WIDTH=6", "BORDER_WIDTH=2",
                  "HILITE_DISTANCE=1", "LABEL_FONT_SIZE=10", "PANEL_SCROLL_SPEED=10", "ARROW_SIZE=20",
                  "AUTO_SCROLL_WIDTH=50", "FREE_LINE_WIDTH=1", "MULTI_SELECT_WIDTH=1", "DRAW_PATH=0",
                  "SHOW_AUTO_SCROLL_AREA=0", "ICON_LABEL_BG_TRANSPARENT=1", "VIRTUAL_BACKPLANE=1",
                  "AUTO_FIX_ICON_POS=0", "USE_BACKGROUND_IMAGE=0"}));
    ASSERT_EQ(node.u32GetNodeCount(), 2u);
    EXPECT_EQ(node.GetNodeAt(0)->Name, "ICON_LIST");
    EXPECT_EQ(node.GetNodeAt(1)->Name, "LINK_LIST");
}

TEST(DrawPanelSavedData, RoundTripGivesTheSameContentWithWorkingLinksAndTheSameProperties)
{
    TDrawPanel source;
    source.vSetColor_Link(255);
    source.vSetLinkWidth(5);
    source.vSetArrowSize(12);
    source.vSetBackPlaneHeight(1500);
    source.AutoFixIconPosition = true;
    source.CreateIcon("A", "alpha", 100, 120, 1);
    source.CreateIcon("B", "beta", 400, 420, 2);
    source.CreateLink("A", "B", "ab");
    TXMLNode node;
    source.GetSaveData(&node);

    TDrawPanel copy;
    copy.SetSaveData(&node);
    TXMLNode again;
    copy.GetSaveData(&again);
    EXPECT_EQ(AttributeLines(again), AttributeLines(node));
    EXPECT_EQ(copy.GetBackPlaneHeight(), 2000);  // the bitmap keeps its size; only the limit is read
    ASSERT_EQ(copy.u32GetIconCount(), 2u);
    EXPECT_EQ(copy.GetIconObject("B")->Label, "beta");
    EXPECT_EQ(copy.GetIconObject("B")->ImageIndex, 2);
    TDPLinkObject* link = copy.GetLinkObject("A", "B");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Color, 255u);
    copy.GetIconObject("B")->Pos = QPoint(700, 120);
    EXPECT_EQ(link->GetLength(), 600);  // the link follows its icon

    copy.SetSaveData(&node);  // a second read adds everything again
    EXPECT_EQ(copy.u32GetIconCount(), 4u);
    EXPECT_EQ(copy.u32GetLinkCount(), 2u);
}

TEST(DrawPanelSavedData, NodeWithoutAttributesOrListsChangesNothing)
{
    TDrawPanel panel;
    panel.vSetArrowSize(33);
    panel.CreateIcon("A", "", 100, 100, 0);
    TXMLNode before;
    panel.GetSaveData(&before);
    TXMLNode empty;
    panel.SetSaveData(&empty);
    TXMLNode after;
    panel.GetSaveData(&after);
    EXPECT_EQ(AttributeLines(after), AttributeLines(before));
    EXPECT_EQ(panel.u32GetIconCount(), 1u);
}

TEST(DrawPanelSavedData, UnusableValuesAreMendedAndLinksToMissingIconsDropped)
{
    TXMLNode node;
    node.AddAttribute("LABEL_FONT_SIZE", "0");
    node.AddAttribute("AUTO_SCROLL_WIDTH", "-1");
    node.AddAttribute("ARROW_SIZE", "70000");  // the low 16 bits
    TXMLNode* icons = node.AddNode("ICON_LIST");
    TXMLNode* icon = icons->AddNode("ICON_ITEM");
    icon->AddAttribute("ICON_NAME", "A");
    icon->AddAttribute("ICON_XPOS", "100");
    icon->AddAttribute("ICON_YPOS", "100");
    TXMLNode* links = node.AddNode("LINK_LIST");
    for (const char* target : {"A", "ghost"}) {
        TXMLNode* link = links->AddNode("LINK_ITEM");
        link->AddAttribute("SOURCE_ICON_NAME", "A");
        link->AddAttribute("TARGET_ICON_NAME", target);
    }
    TDrawPanel panel;
    panel.SetSaveData(&node);
    EXPECT_EQ(panel.LabelFontSize, 1);
    EXPECT_EQ(panel.AutoScrollWidth, 1000);
    EXPECT_EQ(panel.ArrowSize, 70000 & 0xFFFF);
    EXPECT_EQ(panel.u32GetLinkCount(), 1u);
    EXPECT_TRUE(panel.LinkExists("A", "A"));
    EXPECT_FALSE(panel.LinkExists("A", "ghost"));
    panel.Resize();  // the clamped band keeps the control within the back plane
    EXPECT_EQ(panel.size(), QSize(2000, 2000));
}

// ---------------------------------------------------------------- drawing

TEST(DrawPanelDrawing, DrawsIconsFramesLinksAndLabelsInTheirColours)
{
    TDrawPanel panel;
    panel.resize(600, 400);
    panel.CreateIcon("A", "", 100, 100, 0);
    panel.CreateIcon("B", "", 400, 100, 0);
    panel.CreateLink("A", "B", "AB");
    panel.vSetActiveIcon("A");
    panel.Paint();
    EXPECT_EQ(At(panel, 100, 100), kRed);    // the default icon's disc
    EXPECT_EQ(At(panel, 89, 100), kBlue);    // the selection frame, 1 pixel off the picture
    EXPECT_EQ(At(panel, 400 - 12, 100), kWhite);  // no frame around the other icon
    EXPECT_EQ(At(panel, 200, 100), kGreen);  // the link line
    EXPECT_EQ(At(panel, 100, 300), kWhite);
    // The arrow head points at B: from its tip (372, 100) the barbs run back to (353, 108) and (353, 91).
    EXPECT_GT(CountColour(panel, QRect(355, 101, 15, 8), kGreen), 5);
    EXPECT_GT(CountColour(panel, QRect(355, 91, 15, 8), kGreen), 5);
    EXPECT_EQ(CountColour(panel, QRect(380, 88, 8, 8), kGreen), 0);

    // The link label is written on yellow.
    const QSize extent = panel.TextExtent("AB");
    const QRect label = panel.GetLinkObject("A", "B")->GetLabelRect(extent.height(), extent.width());
    int yellow = 0;
    for (int y = label.top(); y < RectBottom(label); ++y)
        for (int x = label.left(); x < RectRight(label); ++x) yellow += At(panel, x, y) == kYellow;
    EXPECT_GT(yellow, label.width() * label.height() / 3);
}

int YellowAroundLabel(const TDrawPanel& panel, QPoint icon)
{
    int yellow = 0;
    for (int y = icon.y() + 5; y < icon.y() + 30; ++y)
        for (int x = icon.x() - 40; x < icon.x() + 40; ++x) yellow += At(panel, x, y) == kYellow;
    return yellow;
}

TEST(DrawPanelDrawing, IconLabelHasABackgroundOnlyWhenNotTransparentAndThePictureCoversIt)
{
    TDrawPanel panel;
    panel.CreateIcon("A", "Tank", 150, 150, 0);
    EXPECT_EQ(YellowAroundLabel(panel, {150, 150}), 0);
    panel.vSetIconLabelBgTransparent(false);
    EXPECT_GT(YellowAroundLabel(panel, {150, 150}), 20);
}

TEST(DrawPanelDrawing, OnlyTheWindowShownIsClearedButAWholePlaneSaveHasNoGhosts)
{
    testsupport::TestDirectory dir("drawpanel");
    TDrawPanel panel;
    panel.CreateIcon("A", "", 1000, 1000, 0);
    panel.GetIconObject("A")->Pos = QPoint(1200, 1000);
    panel.Paint();
    EXPECT_EQ(At(panel, 1000, 1000), kRed);  // the old place, outside the window shown
    EXPECT_EQ(At(panel, 1200, 1000), kRed);

    const std::string file = dir.File("plane.bmp");
    panel.SaveDrawPanelAs(file);
    TDrawPanel reader;
    reader.LoadBackgroundImage(file);
    reader.Paint();
    reader.HorzScrollBar()->setValue(900);
    reader.VertScrollBar()->setValue(900);
    EXPECT_EQ(At(reader, 1000, 1000), kWhite);
    EXPECT_EQ(At(reader, 1200, 1000), kRed);

    EXPECT_THROW(panel.SaveDrawPanelAs(dir.File("missing/plane.bmp")), platform::FileError);
}

TEST(DrawPanelDrawing, WithoutIconsOnlyTheClearedWindowAndTheAutoScrollBandAreDrawn)
{
    TDrawPanel panel;
    panel.MouseDown(mbLeft, ssLeft, 20, 20);
    panel.MouseMove(ssLeft, 21, 21);
    panel.MouseMove(ssLeft, 120, 120);  // a selection rectangle that is not drawn
    EXPECT_TRUE(panel.GroupSelecting());
    EXPECT_EQ(CountColour(panel, QRect(0, 0, 300, 300), kWhite), 300 * 300);
    panel.vSetShowAutoScrollArea(true);
    EXPECT_GT(CountColour(panel, QRect(50, 50, 1, 200), QColor(0, 0, 0)), 50);  // dotted
    // The band runs 50 px inside the drawing area's edges, left of and above the scroll bars.
    const int right = panel.ClientWidth() - 50;
    const int bottom = panel.ClientHeight() - 50;
    EXPECT_LT(right, 250);
    EXPECT_GT(CountColour(panel, QRect(right - 1, 50, 1, bottom - 50), QColor(0, 0, 0)), 50);
    EXPECT_GT(CountColour(panel, QRect(50, bottom - 1, right - 50, 1), QColor(0, 0, 0)), 50);
    EXPECT_EQ(CountColour(panel, QRect(60, 60, right - 60 - 5, bottom - 60 - 5), kWhite),
              (right - 65) * (bottom - 65));
}

TEST(DrawPanelDrawing, VisibleSaveWritesTheWindowShown)
{
    testsupport::TestDirectory dir("drawpanel");
    TDrawPanel panel;
    panel.CreateIcon("A", "", 700, 520, 0);
    panel.HorzScrollBar()->setValue(600);
    panel.VertScrollBar()->setValue(500);
    const std::string file = dir.File("window.bmp");
    panel.SaveVisibleDrawPanelAs(file);
    TDrawPanel reader;
    reader.LoadBackgroundImage(file);
    reader.Paint();
    EXPECT_EQ(At(reader, 100, 20), kRed);
    EXPECT_EQ(At(reader, 5, 5), kWhite);
    EXPECT_THROW(panel.SaveVisibleDrawPanelAs(dir.File("no/window.bmp")), platform::FileError);
}

TEST(DrawPanelDrawing, FixedPositionsAreReportedAfterTheDrawingAndMayDeleteIcons)
{
    TDrawPanel panel;
    panel.CreateIcon("A", "", 100, 100, 0);
    panel.CreateIcon("B", "", 200, 200, 0);
    panel.GetIconObject("A")->Pos = QPoint(3, 1990);
    panel.GetIconObject("B")->Pos = QPoint(-50, 5);
    std::vector<std::string> fixed;
    panel.FixedIconPosition = [&](TDPIconObject* icon) {
        fixed.push_back(icon->Name);
        panel.DelIcon("B");  // changes the list the drawing walked
    };
    panel.AutoFixIconPosition = true;
    panel.Paint();
    EXPECT_EQ(fixed, std::vector<std::string>{"A"});
    EXPECT_EQ(panel.GetIconObject("A")->Pos, QPoint(28, 1972));
    EXPECT_FALSE(panel.IconExists("B"));
    EXPECT_EQ(At(panel, 28, 1972), kRed);    // A drawn at its fixed place
    EXPECT_EQ(At(panel, 28, 28), kWhite);    // B's picture went with the drawing that followed
}

TEST(DrawPanelDrawing, PathToAMissingIconIsDroppedWhenDrawn)
{
    TDrawPanel panel;
    panel.CreateIcon("A", "", 100, 300, 0);
    panel.CreateIcon("B", "", 500, 300, 0);
    const std::vector<std::string> path{"A", "B"};
    panel.DrawPath(&path);
    EXPECT_EQ(At(panel, 300, 300), kRed);
    panel.DelIcon("B");
    EXPECT_FALSE(panel.ShowPath());
    EXPECT_TRUE(panel.PathList().empty());
    panel.DrawPath(nullptr);
    EXPECT_TRUE(panel.ShowPath());
}

TEST(DrawPanelDrawing, PictureOfAPanelIsSavedForALook)
{
    TDrawPanel panel;
    panel.resize(500, 320);
    panel.vSetIconLabelBgTransparent(false);
    panel.vSetShowAutoScrollArea(true);
    panel.CreateIcon("P1", "Pump 1", 100, 100, 0);
    panel.CreateIcon("P2", "Valve", 380, 110, 0);
    panel.CreateIcon("P3", "Tank", 220, 240, 0);
    panel.CreateLink("P1", "P2", "flow");
    panel.CreateLink("P2", "P3", "");
    panel.CreateLink("P3", "P1", "return");
    panel.vSetActiveIcon("P3");
    panel.vSetActiveLink("P1", "P2");
    panel.vGroupSelectIcons({50, 50}, {150, 150});
    panel.Paint();
    const QImage picture = panel.VisiblePicture();
    ASSERT_TRUE(picture.save(QString::fromStdString(testsupport::ArtefactDirectory() + "/drawpanel.png")));
    // The drawing area: the control less its scroll bars.
    EXPECT_EQ(picture.size(), QSize(500 - panel.VertScrollBar()->width(), 320 - panel.HorzScrollBar()->height()));
    EXPECT_GT(panel.VertScrollBar()->width(), 0);
}

}  // namespace
