// The traffic tracker: tags by kind, the three filters, the 500-line bound
// (also for texts with line breaks), and the window that mirrors the log.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>

#include "platform/Text.h"
#include "tools/DataTracker.h"

namespace {

TDataTrackerLog FixedClockLog()
{
    TDataTrackerLog log;
    log.TimeText = [] { return std::string("12:34:56"); };
    return log;
}

struct TagCase {
    std::uint8_t kind;
    std::string text;
    std::string line;
};
void PrintTo(const TagCase& c, std::ostream* os) { *os << "kind " << int(c.kind) << ", text \"" << c.text << '"'; }

class DataTrackerTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(DataTrackerTags, LineCarriesTimeAndTag)
{
    TDataTrackerLog log = FixedClockLog();
    log.AddLogLine(GetParam().text, GetParam().kind);
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0], GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DataTrackerTags,
    ::testing::Values(TagCase{0, "SET from 00 (0100FFF0ASET5294CE4EC39)", "[12:34:56] RX: SET from 00 (0100FFF0ASET5294CE4EC39)"},
                      TagCase{1, "\\02010003GETDF05\\03", "[12:34:56] TX: \\02010003GETDF05\\03"},
                      TagCase{2, "Error: Slave 1 failed response!", "[12:34:56] ERR: Error: Slave 1 failed response!"},
                      TagCase{3, "plain", "[12:34:56] plain"},
                      TagCase{255, "plain", "[12:34:56] plain"},
                      TagCase{0, "", "[12:34:56] RX: "}),
    // Names of their own: the default ones print the case's bytes, which
    // change from build to build.
    [](const ::testing::TestParamInfo<TagCase>& info) {
        return "Kind" + std::to_string(info.param.kind) + (info.param.text.empty() ? "EmptyText" : "");
    });

TEST(DataTrackerLog, FiltersDropTheirKindOnlyAndDroppedLinesAreLost)
{
    TDataTrackerLog log = FixedClockLog();
    log.LogRx = false;
    log.LogTx = false;
    log.LogErr = false;
    for (std::uint8_t kind : {0, 1, 2}) log.AddLogLine("x", kind);
    EXPECT_TRUE(log.Lines.empty());
    log.AddLogLine("always", 3);
    ASSERT_EQ(log.Lines.size(), 1u);
    log.LogTx = true;
    log.AddLogLine("sent", 1);
    log.AddLogLine("received", 0);
    ASSERT_EQ(log.Lines.size(), 2u);
    EXPECT_EQ(log.Lines[1], "[12:34:56] TX: sent");
}

TEST(DataTrackerLog, BoundTrimsOldestLineEvenWhenTheNewLineIsFiltered)
{
    TDataTrackerLog log = FixedClockLog();
    for (int i = 0; i < 600; ++i) log.AddLogLine(std::to_string(i), 3);
    ASSERT_EQ(log.Lines.size(), 500u);
    EXPECT_EQ(log.Lines.front(), "[12:34:56] 100");
    EXPECT_EQ(log.Lines.back(), "[12:34:56] 599");

    log.LogTx = false;
    const TDataTrackerLog::Change change = log.AddLogLine("dropped", 1);
    EXPECT_EQ(change.Removed, 1u);
    EXPECT_EQ(change.Appended, 0u);
    EXPECT_EQ(log.Lines.size(), 499u);
    EXPECT_EQ(log.Lines.front(), "[12:34:56] 101");
}

TEST(DataTrackerLog, TextWithLineBreaksGivesSeveralLinesWithinTheBound)
{
    TDataTrackerLog log = FixedClockLog();
    log.AddLogLine("one\r\ntwo\rthree\nfour", 2);
    ASSERT_EQ(log.Lines.size(), 4u);
    EXPECT_EQ(log.Lines[0], "[12:34:56] ERR: one");
    EXPECT_EQ(log.Lines[3], "four");

    for (int i = 0; i < 495; ++i) log.AddLogLine("filler", 3);
    ASSERT_EQ(log.Lines.size(), 499u);
    log.AddLogLine("a\nb\nc", 3);
    EXPECT_EQ(log.Lines.size(), 500u);
    EXPECT_EQ(log.Lines.back(), "c");
}

TEST(DataTrackerLog, RealClockGivesHoursMinutesSeconds)
{
    TDataTrackerLog log;
    log.AddLogLine("x", 0);
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(log.Lines[0], std::regex(R"(\[\d\d:\d\d:\d\d\] RX: x)"))) << log.Lines[0];
}

// The time text is made once a second: it still follows the clock into the
// next second, and is the local time of the second it is asked in.
TEST(DataTrackerLog, TimeTextFollowsTheClockFromSecondToSecond)
{
    const auto local = [](std::time_t at) {
        std::tm parts{};
        localtime_r(&at, &parts);
        char buffer[16];
        std::strftime(buffer, sizeof buffer, "%H:%M:%S", &parts);
        return std::string(buffer);
    };
    for (int second = 0; second < 2; ++second) {
        std::time_t before = 0, after = 0;
        std::string text;
        do {  // a reading that did not straddle a change of second
            before = std::time(nullptr);
            text = TDataTrackerLog::CurrentTimeText();
            after = std::time(nullptr);
        } while (before != after);
        EXPECT_EQ(text, local(before)) << "second " << second;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::time(nullptr) == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(std::time(nullptr), before);
    }
}

std::vector<std::string> MemoLines(const TDataTracker& tracker)
{
    std::vector<std::string> lines;
    const QTextDocument* doc = tracker.Memo()->document();
    if (doc->isEmpty()) return lines;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        lines.push_back(platform::ToBytes(block.text()));
    return lines;
}

TEST(DataTrackerWindow, MemoMirrorsTheLogThroughTrimmingFiltersAndClear)
{
    TDataTracker tracker;
    tracker.Log().TimeText = [] { return std::string("01:02:03"); };
    EXPECT_EQ(tracker.windowTitle(), "DataTracker");
    EXPECT_TRUE(tracker.LogRx()->isChecked() && tracker.LogTx()->isChecked() && tracker.LogErr()->isChecked());

    for (int i = 0; i < 520; ++i) tracker.AddLogLine("line " + std::to_string(i), 0);
    std::vector<std::string> lines = MemoLines(tracker);
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.front(), "[01:02:03] RX: line 20");
    EXPECT_EQ(lines.back(), "[01:02:03] RX: line 519");
    EXPECT_EQ(std::vector<std::string>(tracker.Log().Lines.begin(), tracker.Log().Lines.end()), lines);

    tracker.LogRx()->setChecked(false);
    tracker.AddLogLine("hidden", 0);
    lines = MemoLines(tracker);
    EXPECT_EQ(lines.size(), 499u);
    EXPECT_EQ(lines.front(), "[01:02:03] RX: line 21");

    tracker.ClearLogButton()->click();
    EXPECT_TRUE(MemoLines(tracker).empty());
    EXPECT_TRUE(tracker.Log().Lines.empty());
    tracker.AddLogLine("Error: NACK response from Slave 3!", 2);
    lines = MemoLines(tracker);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "[01:02:03] ERR: Error: NACK response from Slave 3!");
}

TEST(DataTrackerWindow, ClosingHidesAndKeepsLinesWrittenWhileHidden)
{
    TDataTracker tracker;
    tracker.Log().TimeText = [] { return std::string("01:02:03"); };
    tracker.show();
    tracker.AddLogLine("before", 1);
    tracker.close();
    EXPECT_FALSE(tracker.isVisible());
    tracker.AddLogLine("while hidden", 1);
    tracker.show();
    EXPECT_EQ(MemoLines(tracker), (std::vector<std::string>{"[01:02:03] TX: before", "[01:02:03] TX: while hidden"}));
}

// A hidden tracker keeps its lines in the log only; its memo is filled
// once, when the window is shown, with exactly the lines of the log.
TEST(DataTrackerWindow, HiddenTrackerFillsItsMemoOnlyWhenShown)
{
    TDataTracker tracker;
    tracker.Log().TimeText = [] { return std::string("01:02:03"); };
    auto* memo = tracker.findChild<QPlainTextEdit*>("Memo");
    ASSERT_NE(memo, nullptr);
    int contentChanges = 0;
    QObject::connect(memo->document(), &QTextDocument::contentsChange, [&] { ++contentChanges; });

    for (int i = 0; i < 700; ++i) tracker.AddLogLine("poll " + std::to_string(i), i % 3);
    EXPECT_EQ(contentChanges, 0);
    EXPECT_TRUE(memo->document()->isEmpty());
    ASSERT_EQ(tracker.Log().Lines.size(), 500u);

    tracker.show();
    const std::vector<std::string> lines = MemoLines(tracker);
    EXPECT_EQ(std::vector<std::string>(tracker.Log().Lines.begin(), tracker.Log().Lines.end()), lines);
    EXPECT_EQ(lines.front(), "[01:02:03] ERR: poll 200");
    EXPECT_EQ(lines.back(), "[01:02:03] RX: poll 699");
    const int afterShow = contentChanges;

    // Shown, every line reaches the memo at once.
    tracker.AddLogLine("shown", 1);
    EXPECT_GT(contentChanges, afterShow);
    EXPECT_EQ(MemoLines(tracker).back(), "[01:02:03] TX: shown");
    EXPECT_EQ(MemoLines(tracker).size(), 500u);

    // Hidden again and cleared meanwhile: shown empty, then filled anew.
    tracker.close();
    tracker.AddLogLine("gone", 2);
    tracker.ClearLogButtonClick();
    tracker.AddLogLine("kept", 2);
    tracker.show();
    EXPECT_EQ(MemoLines(tracker), std::vector<std::string>{"[01:02:03] ERR: kept"});
}

}  // namespace
