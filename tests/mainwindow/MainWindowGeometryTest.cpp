// Where new slave windows go and how the two tilings arrange them, and the
// radio address list the windows and the master address share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/SIDList.h"
#include "mainwindow/MainWindowGeometry.h"

namespace {

struct FreePositionCase {
    const char* name;
    std::vector<QPoint> corners;
    int mainWidth;
    QPoint expected;
};
void PrintTo(const FreePositionCase& c, std::ostream* os) { *os << c.name; }

class FreePosition : public ::testing::TestWithParam<FreePositionCase> {};

TEST_P(FreePosition, FindsTheFirstFreeDiagonalStep)
{
    const auto& c = GetParam();
    EXPECT_EQ(FindFreeChildPosition(c.corners, c.mainWidth), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowGeometry, FreePosition,
    ::testing::Values(
        FreePositionCase{"Empty", {}, 1024, {0, 0}},
        FreePositionCase{"SecondGoesTo20", {{0, 0}}, 1024, {20, 20}},
        // A window at (20, 20) also blocks (0, 0): the square's edges count.
        FreePositionCase{"GapBeforeAWindowOnTheEdge", {{20, 20}}, 1024, {40, 40}},
        FreePositionCase{"GapAfterAClose", {{20, 20}, {40, 40}}, 1024, {60, 60}},
        FreePositionCase{"FirstGapOnTheDiagonal", {{0, 0}, {20, 20}, {80, 80}}, 1024, {40, 40}},
        // A corner exactly on a step edge blocks both neighbouring steps.
        FreePositionCase{"CornerOnAnEdgeBlocksTwoSteps", {{0, 0}, {40, 40}}, 1024, {60, 60}},
        FreePositionCase{"CornerInsideASquare", {{5, 13}}, 1024, {20, 20}},
        FreePositionCase{"CornerOffTheDiagonalDoesNotBlock", {{0, 100}}, 1024, {0, 0}},
        // Steps stop below the width minus 20: nothing free gives (0, 0).
        FreePositionCase{"AllStepsTaken", {{0, 0}, {20, 20}, {40, 40}}, 80, {0, 0}},
        FreePositionCase{"LastStepBelowTheLimit", {{0, 0}, {20, 20}}, 81, {40, 40}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TileCase {
    const char* name;
    std::vector<QSize> sizes;
    int mainWidth;
    std::vector<QPoint> horizontal;
    std::vector<QPoint> vertical;
};
void PrintTo(const TileCase& c, std::ostream* os) { *os << c.name; }

class Tiling : public ::testing::TestWithParam<TileCase> {};

TEST_P(Tiling, PlacesWindowsInListOrder)
{
    const auto& c = GetParam();
    EXPECT_EQ(TileHorizontallyPositions(c.sizes), c.horizontal);
    EXPECT_EQ(TileVerticallyPositions(c.sizes, c.mainWidth), c.vertical);
}

INSTANTIATE_TEST_SUITE_P(
    MainWindowGeometry, Tiling,
    ::testing::Values(
        TileCase{"None", {}, 1000, {}, {}},
        TileCase{"One", {{337, 285}}, 1000, {{0, 0}}, {{0, 0}}},
        // Horizontal: stacked by the heights of the windows above.
        TileCase{"MixedHeights",
                 {{337, 285}, {337, 212}, {666, 285}},
                 2000,
                 {{0, 0}, {0, 285}, {0, 497}},
                 {{0, 0}, {337, 0}, {674, 0}}},
        // Vertical: 337 + 337 + 337 = 1011 is not below 1000: a new row.
        TileCase{"WrapsToANewRow",
                 {{337, 285}, {337, 285}, {337, 285}, {337, 285}},
                 1000,
                 {{0, 0}, {0, 285}, {0, 570}, {0, 855}},
                 {{0, 0}, {337, 0}, {0, 285}, {337, 285}}},
        // Exactly the width does not fit (the sum must stay below it).
        TileCase{"ExactWidthWraps", {{500, 100}, {500, 80}}, 1000, {{0, 0}, {0, 100}}, {{0, 0}, {0, 100}}},
        TileCase{"OneBelowTheWidthFits", {{500, 100}, {499, 80}}, 1000, {{0, 0}, {0, 100}}, {{0, 0}, {500, 0}}},
        // A row starts below the tallest window of the row before, wherever
        // that stands in it: no window covers another.
        TileCase{"NewRowBelowTheTallestOfTheRow",
                 {{600, 100}, {300, 50}, {300, 70}},
                 1000,
                 {{0, 0}, {0, 100}, {0, 150}},
                 {{0, 0}, {600, 0}, {0, 100}}},
        TileCase{"FiveWindowsInThreeRows",
                 {{400, 200}, {400, 330}, {300, 120}, {600, 90}, {500, 260}},
                 1000,
                 {{0, 0}, {0, 200}, {0, 530}, {0, 650}, {0, 740}},
                 {{0, 0}, {400, 0}, {0, 330}, {300, 330}, {0, 450}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SIDList, HandsOutTheLowestFreeAddressAndReleasesOneEntry)
{
    TSIDList list;
    EXPECT_EQ(list.GetFreeId(), 1);
    EXPECT_EQ(list.GetFreeId(), 2);
    EXPECT_EQ(list.GetFreeId(), 3);
    list.Release(2);
    EXPECT_FALSE(list.Contains(2));
    EXPECT_EQ(list.PeekFreeId(), 2);
    EXPECT_EQ(list.Count(), 2u);  // a peek adds nothing
    list.Add(4);
    list.Add(2);
    EXPECT_EQ(list.GetFreeId(), 5);
    // Add does not check: a second entry survives one release.
    list.Add(7);
    list.Add(7);
    list.Release(7);
    EXPECT_TRUE(list.Contains(7));
    list.Release(7);
    EXPECT_FALSE(list.Contains(7));
    list.Release(99);  // not there: nothing happens
    EXPECT_FALSE(list.Contains(0));
}

}  // namespace
