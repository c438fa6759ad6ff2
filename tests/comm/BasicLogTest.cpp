// Named logs: the collection's lookup and the trimming before each new line.
#include <gtest/gtest.h>

#include <string>

#include "comm/BasicLog.h"
#include "support/CaseName.h"

namespace {

std::string Text(int n) { return "line " + std::to_string(n); }

}  // namespace

TEST(BasicLogCollection, AddsOneLogPerNameAndFindsOnlyAddedOnes)
{
    TBasicLogCollection logs;
    logs.AddLog("CommStackLog");
    TBasicLog* first = logs.FindLog("CommStackLog");
    ASSERT_NE(first, nullptr);
    first->AddLine("kept");
    logs.AddLog("CommStackLog");
    EXPECT_EQ(logs.Logs->GetCount(), 1u);
    EXPECT_EQ(logs.FindLog("CommStackLog"), first);
    EXPECT_EQ(first->GetCount(), 1u);  // the second AddLog made no new log
    EXPECT_EQ(first->ItemLimit, 100u);
    EXPECT_EQ(first->TrimCount, 10u);
    EXPECT_EQ(logs.FindLog("commstacklog"), nullptr);
    EXPECT_EQ(logs.FindLog("Other"), nullptr);
}

// Lines added, limit, trim count -> lines kept, oldest kept line.
struct TrimCase {
    const char* name;
    int added;
    std::uint32_t limit;
    std::uint32_t trimCount;
    std::uint32_t kept;
    int oldest;
    std::uint32_t effectiveLimit;
    std::uint32_t effectiveTrimCount;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

class BasicLogTrim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(BasicLogTrim, KeepsTheNewestLinesOldestFirst)
{
    const TrimCase c = GetParam();
    TBasicLog log("Test", c.limit);
    log.TrimCount = c.trimCount;
    for (int n = 1; n <= c.added; ++n) log.AddLine(Text(n));
    ASSERT_EQ(log.GetCount(), c.kept);
    for (std::uint32_t i = 0; i < c.kept; ++i) {
        ASSERT_NE(log.GetItem(i), nullptr);
        EXPECT_EQ(log.GetItem(i)->Text, Text(c.oldest + static_cast<int>(i)));
    }
    EXPECT_EQ(log.GetItem(c.kept), nullptr);
    EXPECT_EQ(log.ItemLimit, c.effectiveLimit);
    EXPECT_EQ(log.TrimCount, c.effectiveTrimCount);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BasicLogTrim,
    ::testing::Values(
        // Below the trim point nothing goes.
        TrimCase{"BelowTheTrimPoint", 91, 100, 10, 91, 1, 100, 10},
        // Limit 100, trim 10: never more than 91 lines.
        TrimCase{"PastTheTrimPoint", 95, 100, 10, 91, 5, 100, 10},
        TrimCase{"TenTimesTheLimit", 1000, 100, 10, 91, 910, 100, 10},
        // A limit below the trim count is raised to trim count + 1: 2 lines.
        TrimCase{"LimitBelowTrimCount", 5, 5, 10, 2, 4, 11, 10},
        // A trim count of 0 counts as 1.
        TrimCase{"TrimCountZero", 30, 20, 0, 20, 11, 20, 1},
        // Limit 0 with trim 0: limit 2, at most 2 lines.
        TrimCase{"LimitAndTrimCountZero", 7, 0, 0, 2, 6, 2, 1}),
    testsupport::CaseName());

TEST(BasicLog, StampsEveryLineWithDateAndTime)
{
    TBasicLog log("Stamped", 100);
    log.AddLine("text");
    const TBasicLogItem* item = log.GetItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Text, "text");
    EXPECT_FALSE(item->Date.empty());
    ASSERT_EQ(item->Time.size(), 8u);
    EXPECT_EQ(item->Time[2], ':');
    EXPECT_EQ(item->Time[5], ':');
}
