// The serial traffic log: what a tick appends (tags, time stamps, printable
// bytes), how a memo is kept short in both modes, one tab per connection,
// the switches of the tool bar over a real port with the simulated slave on
// a pseudo-terminal, and the memo's Clear and Save commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/CommPortDataLog.h"

using namespace std::chrono_literals;
using Options = TCommPortDataLog::Options;

namespace {

const std::string kGetFrame = "\\02010003GETDF05\\03";

// ---------------------------------------------------------------- trimming

struct TrimCase {
    std::string name;
    bool stamped;
    std::string memo;
    // The memo keeps memo.substr(dropped, kept) before the new text.
    std::size_t dropped;
    std::size_t kept;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.name; }

std::string Lines(int count, std::size_t width)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string line = std::to_string(i);
        line.resize(width - 1, '.');
        text += line + "\n";
    }
    return text;
}

class MemoTrimming : public ::testing::TestWithParam<TrimCase> {};

TEST_P(MemoTrimming, LongMemoIsShortenedBeforeTheTextIsAdded)
{
    const TrimCase& c = GetParam();
    std::string memo = c.memo;
    if (c.stamped) {
        TCommPortDataLog::AddStampedLine(memo, "10:00:00", "TX: x");
        EXPECT_EQ(memo, c.memo.substr(c.dropped, c.kept) + "[10:00:00] TX: x\n");
    } else {
        TCommPortDataLog::AddRun(memo, "\\02x\\03");
        EXPECT_EQ(memo, c.memo.substr(c.dropped, c.kept) + "\\02x\\03");
    }
}

INSTANTIATE_TEST_SUITE_P(
    DataLog, MemoTrimming,
    ::testing::Values(
        TrimCase{"StampedAtTheBoundStays", true, Lines(50, 100), 0, std::string::npos},
        // 5100 characters: whole lines go until at least 500 are gone.
        TrimCase{"StampedDropsWholeLines", true, Lines(51, 100), 500, std::string::npos},
        TrimCase{"StampedDropsPastTheFirst500", true, Lines(17, 300), 600, std::string::npos},
        // One unbroken run longer than the bound: nothing of it is a whole
        // line short enough, so it all goes.
        TrimCase{"StampedUnbrokenRunGoesWhole", true, std::string(6000, 'r'), 6000, 0},
        TrimCase{"RunAtTheBoundStays", false, std::string(5000, 'r'), 0, std::string::npos},
        TrimCase{"RunLosesTheFirst499", false, Lines(51, 100), 499, std::string::npos},
        TrimCase{"RunKeepsAtMost10000", false, std::string(20000, 'r'), 499, 10000}),
    [](const ::testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

TEST(DataLog, StampedLineAfterARunIsALineOfItsOwn)
{
    std::string memo = "\\02x\\03";
    TCommPortDataLog::AddStampedLine(memo, "10:00:00", "RX: y");
    EXPECT_EQ(memo, "\\02x\\03\n[10:00:00] RX: y\n");
}

// ---------------------------------------------------------------- one tick

struct TrafficCase {
    std::string name;
    Options options;
    std::string written;
    std::string received;
    std::string memo;
};
void PrintTo(const TrafficCase& c, std::ostream* os) { *os << c.name; }

class TickText : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(TickText, TrafficIsAppendedPrintably)
{
    std::string memo;
    TCommPortDataLog::AppendTraffic(memo, GetParam().written, GetParam().received, GetParam().options, "09:08:07");
    EXPECT_EQ(memo, GetParam().memo);
}

const std::string kGet = "\x02" "010003GETDF05" "\x03";
const std::string kAck = "\x02" "01006" "\x03";

INSTANTIATE_TEST_SUITE_P(
    DataLog, TickText,
    ::testing::Values(
        TrafficCase{"TaggedLines", Options{true, true, false}, kGet, kAck,
                    "[09:08:07] TX: " + kGetFrame + "\n[09:08:07] RX: \\0201006\\03\n"},
        TrafficCase{"UntaggedLines", Options{true, false, false}, kGet, kAck,
                    "[09:08:07] " + kGetFrame + "\n[09:08:07] \\0201006\\03\n"},
        TrafficCase{"RxOnly", Options{true, true, true}, kGet, kAck, "[09:08:07] RX: \\0201006\\03\n"},
        TrafficCase{"UnstampedRunsTogether", Options{false, true, false}, kGet, kAck, kGetFrame + "\\0201006\\03"},
        TrafficCase{"NothingWritten", Options{true, true, false}, "", kAck, "[09:08:07] RX: \\0201006\\03\n"},
        TrafficCase{"NothingAtAll", Options{true, true, false}, "", "", ""},
        TrafficCase{"LineBreaksAndHighBytes", Options{true, true, false}, std::string("SL&F?\r\n"),
                    std::string("\x7F\x80\xFF\x1F ~", 6),
                    "[09:08:07] TX: SL&F?\\0D\\0A\n[09:08:07] RX: \x7F\\80\\FF\\1F ~\n"}),
    [](const ::testing::TestParamInfo<TrafficCase>& info) { return info.param.name; });

TEST(DataLog, SavedLogIsOfferedWhereItCanBeWritten)
{
    testsupport::TestDirectory program{"datalog_program"};
    const std::string home = "/home/operator";
    EXPECT_EQ(TCommPortDataLog::SaveDirectory(program.Path().string(), home), program.Path().string());
    EXPECT_EQ(TCommPortDataLog::SaveDirectory((program.Path() / "missing").string(), home), home);
    EXPECT_EQ(TCommPortDataLog::SaveDirectory(program.File("Settings.dat"), home), home) << "not a directory";
    EXPECT_EQ(TCommPortDataLog::SaveDirectory("", home), home);
}

// ---------------------------------------------------------------- window

// A stack with its eight serial connections, "ComPort1" open on the
// simulated slave, and the log window connected to the stack's manager. The
// test ticks the log itself.
class DataLogWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        stack = std::make_unique<TCommStack>();
        stack->Timer->Stop();
        line.AddSlave(1, 1);
        Port(1)->vSetDevicePath(line.DevicePath());
        stack->ComPort->OpenPort("ComPort1");
        ASSERT_TRUE(Port(1)->bGetConnected());
        form = std::make_unique<TCommPortDataLogForm>();
        form->TimeText = [](std::time_t) { return std::string("12:00:00"); };
        form->ApplicationPath = program.Path().string();
        form->HomePath = home.Path().string();
        form->SetComPort(stack->ComPort);
        form->SetLogTimerEnabled(false);
    }
    void TearDown() override
    {
        form.reset();
        stack.reset();
    }

    TCommPort* Port(int n) const { return stack->ComPort->GetConnection("ComPort" + std::to_string(n))->GetCommPort(); }
    std::string MemoText(int n) const
    {
        return platform::ToBytes(form->Memo("ComPort" + std::to_string(n))->toPlainText());
    }
    // Sends a GET to slave 1 and waits until the slave has answered.
    void SendGet()
    {
        const std::size_t before = line.FrameCount();
        Port(1)->WriteString("010003GETDF05");
        ASSERT_TRUE(line.WaitForFrames(before + 1));
        ASSERT_TRUE(line.WaitUntilSent());
    }
    // Ticks until the memo holds the whole answer (it may come in pieces).
    bool TickUntilAnswered(int port = 1)
    {
        return testsupport::WaitFor(
            [&] {
                form->LogTimerTimer();
                std::string text = MemoText(port);
                while (!text.empty() && text.back() == '\n') text.pop_back();
                return text.find("SET") != std::string::npos && text.size() >= 3 &&
                       text.compare(text.size() - 3, 3, "\\03") == 0;
            });
    }
    static std::vector<std::string> SplitLines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }
    void PressOn(QPlainTextEdit* memo, Qt::MouseButton button = Qt::RightButton)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), memo->viewport()->mapToGlobal(QPointF(5, 5)),
                          button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(memo->viewport(), &press);
    }

    testsupport::TestDirectory program{"datalog_program"};
    testsupport::TestDirectory home{"datalog_home"};
    sim::SimSlave line;
    std::unique_ptr<TCommStack> stack;
    std::unique_ptr<TCommPortDataLogForm> form;
};

TEST_F(DataLogWindow, OneTabPerConnectionAndTheTimerRunsHidden)
{
    auto checkTabs = [&] {
        ASSERT_EQ(form->PageControl()->count(), 8);
        ASSERT_EQ(form->DataLogList()->GetCount(), 8u);
        for (int n = 1; n <= 8; ++n) {
            const std::string name = "ComPort" + std::to_string(n);
            EXPECT_EQ(platform::ToBytes(form->PageControl()->tabText(n - 1)), name);
            QPlainTextEdit* memo = form->Memo(name);
            ASSERT_TRUE(memo) << name;
            EXPECT_EQ(platform::ToBytes(memo->objectName()), "LogMemo" + name);
            EXPECT_TRUE(form->PageControl()->widget(n - 1)->isAncestorOf(memo));
            EXPECT_EQ(form->DataLogList()->GetData(n - 1)->Port, Port(n));
        }
    };
    checkTabs();
    form->SetComPort(stack->ComPort);
    checkTabs();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->LogTimer()->interval(), 1000);
    // The switches as the window starts.
    EXPECT_FALSE(form->LogCommPortDataCheck()->isChecked());
    EXPECT_TRUE(form->TimeStampModeCheck()->isChecked());
    EXPECT_TRUE(form->AddDirectionTagCheck()->isChecked());
    EXPECT_FALSE(form->LogRxOnlyCheck()->isChecked());
    // The tick runs while logging is checked, shown or hidden, and only then.
    EXPECT_FALSE(form->LogTimer()->isActive());
    form->LogCommPortDataCheck()->setChecked(true);
    EXPECT_TRUE(form->LogTimer()->isActive());
    form->LogCommPortDataCheck()->setChecked(false);
    EXPECT_FALSE(form->LogTimer()->isActive());
    form->LogCommPortDataCheck()->setChecked(true);

    form->SetComPort(nullptr);
    EXPECT_EQ(form->PageControl()->count(), 0);
    EXPECT_FALSE(form->LogTimer()->isActive());
}

TEST_F(DataLogWindow, NothingIsTakenWhileLoggingIsOff)
{
    SendGet();
    testsupport::ProcessEventsFor(200ms);
    form->LogTimerTimer();
    for (int n = 1; n <= 8; ++n) EXPECT_TRUE(MemoText(n).empty()) << n;

    // Switched on, the first tick shows what the port still holds.
    form->LogCommPortDataCheck()->setChecked(true);
    ASSERT_TRUE(TickUntilAnswered()) << MemoText(1);
    const std::vector<std::string> lines = SplitLines(MemoText(1));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[12:00:00] TX: " + kGetFrame);
    std::string answer;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].rfind("[12:00:00] RX: ", 0), 0u) << lines[i];
        answer += lines[i].substr(15);
    }
    EXPECT_EQ(answer.rfind("\\0201006\\03\\02", 0), 0u) << answer;
    // A closed port's tab gets nothing.
    for (int n = 2; n <= 8; ++n) EXPECT_TRUE(MemoText(n).empty()) << n;
}

// The same station on a driven clock: traffic the ports kept while logging
// was off is stamped with the time it passed, not the tick's.
class DataLogWindowDriven : public DataLogWindow {
protected:
    void SetUp() override
    {
        DataLogWindow::SetUp();
        form->TimeText = [](std::time_t time) { return std::to_string(time); };
        form->WallClock = [] { return std::time_t{1800000000}; };
    }
    platform::DrivenClock clock;
    platform::ScopedClock scoped{clock};
};

TEST_F(DataLogWindowDriven, TrafficKeptFromBeforeLoggingKeepsItsOwnTime)
{
    SendGet();
    testsupport::ProcessEventsFor(200ms);
    // Ten minutes later the operator checks "Log Comm Port Data".
    clock.Advance(10min);
    form->LogCommPortDataCheck()->setChecked(true);
    ASSERT_TRUE(TickUntilAnswered()) << MemoText(1);
    std::vector<std::string> lines = SplitLines(MemoText(1));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[1799999400] TX: " + kGetFrame);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("[1799999400] RX: ", 0), 0u) << lines[i];

    // Traffic while logging is on carries the time of its tick.
    form->Memo("ComPort1")->clear();
    SendGet();
    ASSERT_TRUE(TickUntilAnswered()) << MemoText(1);
    lines = SplitLines(MemoText(1));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[1800000000] TX: " + kGetFrame);
}

TEST(DataLog, TimedTrafficMakesOneStampedPairPerSecondInOrder)
{
    std::string memo;
    const auto text = [](std::time_t time) { return std::to_string(time); };
    TCommPortDataLog::AppendTimedTraffic(memo, {{5, "a"}, {5, "b"}, {7, "c"}}, {{6, "x"}, {7, "y"}, {9, "z"}}, {},
                                         text);
    EXPECT_EQ(memo, "[5] TX: ab\n[6] RX: x\n[7] TX: c\n[7] RX: y\n[9] RX: z\n");
}

TEST_F(DataLogWindow, RxOnlyLeavesTheSentTextForLater)
{
    form->LogCommPortDataCheck()->setChecked(true);
    form->LogRxOnlyCheck()->setChecked(true);
    SendGet();
    ASSERT_TRUE(TickUntilAnswered()) << MemoText(1);
    const std::string received = MemoText(1);
    EXPECT_EQ(received.find("TX: "), std::string::npos) << received;
    EXPECT_EQ(received.rfind("[12:00:00] RX: \\0201006\\03", 0), 0u) << received;

    form->LogRxOnlyCheck()->setChecked(false);
    form->LogTimerTimer();
    EXPECT_EQ(MemoText(1), received + "[12:00:00] TX: " + kGetFrame + "\n");
}

TEST_F(DataLogWindow, WithoutTimeStampsTheBytesRunTogether)
{
    form->TimeStampModeCheck()->setChecked(false);
    EXPECT_FALSE(form->AddDirectionTagCheck()->isEnabled());
    form->LogCommPortDataCheck()->setChecked(true);
    SendGet();
    ASSERT_TRUE(TickUntilAnswered()) << MemoText(1);
    const std::string text = MemoText(1);
    EXPECT_EQ(text.rfind(kGetFrame + "\\0201006\\03\\02", 0), 0u) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find("["), std::string::npos);
    form->TimeStampModeCheck()->setChecked(true);
    EXPECT_TRUE(form->AddDirectionTagCheck()->isEnabled());
}

// Hidden, the window gathers the traffic without touching its memos; shown,
// each memo takes what was gathered, as the ticks would have written it.
TEST_F(DataLogWindow, HiddenWindowFillsItsMemosWhenShown)
{
    QPlainTextEdit* memo = form->findChild<QPlainTextEdit*>("LogMemoComPort1");
    ASSERT_NE(memo, nullptr);
    int contentChanges = 0;
    QObject::connect(memo->document(), &QTextDocument::contentsChange, [&] { ++contentChanges; });
    form->LogCommPortDataCheck()->setChecked(true);
    SendGet();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] {
            form->LogTimerTimer();
            return form->DataLogList()->GetData(0)->Text.find("RX: ") != std::string::npos;
        },
        30s));
    EXPECT_EQ(contentChanges, 0);
    EXPECT_TRUE(memo->document()->isEmpty());
    const std::string gathered = form->DataLogList()->GetData(0)->Text;
    EXPECT_EQ(gathered.rfind("[12:00:00] TX: " + kGetFrame + "\n", 0), 0u) << gathered;

    form->show();
    EXPECT_EQ(platform::ToBytes(memo->toPlainText()), gathered);
    EXPECT_FALSE(form->DataLogList()->GetData(0)->Stale);
    form->hide();
}

TEST_F(DataLogWindow, SaveAndClearActOnTheMemoLastPressed)
{
    form->LogCommPortDataCheck()->setChecked(true);
    SendGet();
    ASSERT_TRUE(TickUntilAnswered()) << MemoText(1);
    QPlainTextEdit* memo = form->Memo("ComPort1");
    const std::string text = MemoText(1);

    std::vector<std::string> proposals;
    std::string chosen;
    form->SaveDialog = [&](const std::string& proposed) {
        proposals.push_back(proposed);
        return chosen;
    };
    // From the keyboard, without a press on a memo: nothing.
    form->SaveLogToFileMenuItem()->trigger();
    form->ClearLogMenuItem()->trigger();
    EXPECT_TRUE(proposals.empty());
    EXPECT_EQ(MemoText(1), text);

    // Saved in the program's directory under the memo's name.
    chosen = program.File("LogMemoComPort1.txt");
    PressOn(memo);
    EXPECT_EQ(form->PopupMemo(), memo);
    form->SaveLogToFileMenuItem()->trigger();
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0], chosen);
    EXPECT_EQ(testsupport::ReadFileBytes(chosen), text);
    EXPECT_EQ(form->PopupMemo(), nullptr);
    // The memo is forgotten after the command.
    form->SaveLogToFileMenuItem()->trigger();
    EXPECT_EQ(proposals.size(), 1u);

    // A program directory that cannot be written: the home directory is offered.
    form->ApplicationPath = (program.Path() / "missing").string();
    chosen.clear();
    PressOn(memo, Qt::LeftButton);
    form->SaveLogToFileMenuItem()->trigger();
    ASSERT_EQ(proposals.size(), 2u);
    EXPECT_EQ(proposals[1], home.File("LogMemoComPort1.txt"));

    // A write that fails is reported, not passed over.
    chosen = (program.Path() / "missing" / "log.txt").string();
    PressOn(memo);
    form->SaveLogToFileMenuItem()->trigger();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"Cannot write the log to " + chosen + "!"});
    EXPECT_FALSE(std::filesystem::exists(chosen));

    // Ctrl+A selects the whole log.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::sendEvent(memo, &selectAll);
    EXPECT_EQ(platform::ToBytes(memo->textCursor().selectedText()).size(), memo->toPlainText().size());

    // Clear empties the pressed memo only.
    form->Memo("ComPort2")->setPlainText("kept");
    PressOn(memo);
    form->ClearLogMenuItem()->trigger();
    EXPECT_TRUE(MemoText(1).empty());
    EXPECT_EQ(MemoText(2), "kept");
    EXPECT_EQ(form->PopupMemo(), nullptr);
}

}  // namespace
