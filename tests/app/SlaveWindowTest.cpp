// Slave windows with the real stack over a pseudo-terminal and the simulated
// slave: manual and automatic polls, output clicks, silence, refusals,
// counter resets, extensions, two slaves on one line, a request that
// expires unsent in the queue, closing while a request is out, the close question, a closed port, and pictures of a
// polled window of each device type.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SlaveTestSupport.h"
#include "app/Frame_PortAnalog.h"
#include "app/Frame_PortDigital.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "components/Led.h"
#include "components/ValueBar.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "sim/SimSlave.h"
#include "support/PostCounter.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using slavetest::OpenSlave;
using slavetest::TestServices;
using PI = TSlaveFrameModel::PortIndex;

namespace {

// The line's answer time: long enough that a busy machine's delays are not
// taken for a silent slave; the tests of silence wait it out.
constexpr std::uint32_t kAnswerTime = 1000;

class SlaveWindowFixture : public ::testing::Test {
protected:
    SlaveWindowFixture()
    {
        area.resize(1400, 700);
        area.show();
        services.stack->ComPort->SetAlarmTime(kAnswerTime);
    }

    // Puts "ComPortN" on the simulator's line and opens it.
    void OpenLine(sim::SimSlave& line, int n = 1)
    {
        const std::string name = "ComPort" + std::to_string(n);
        services.stack->ComPort->GetConnection(name)->GetCommPort()->vSetDevicePath(line.DevicePath());
        services.stack->ComPort->OpenPort(name);
        ASSERT_TRUE(services.stack->ComPort->GetConnection(name)->GetConnected());
    }

    bool Idle(TMDIChild* child)
    {
        return !child->Poller.Busy() && !child->Poller.AwaitingAnswer() && !child->Poller.SetPending;
    }

    sim::SimSlave sim;
    TestServices services{true};
    QMdiArea area;
};

TEST_F(SlaveWindowFixture, FreshWindowIsManualAndPollsNothing)
{
    sim.AddSlave(1, 1);
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    EXPECT_EQ(child->StatusPanelText(0), "Manual");
    EXPECT_EQ(child->StatusPanelText(1), "00:00:01");
    EXPECT_EQ(child->StatusPanelText(2), "1");
    EXPECT_EQ(child->StatusPanelText(3), "ComPort1");
    EXPECT_EQ(child->StatusPanelText(4), "Connected");
    EXPECT_EQ(child->Caption(), "Varix 100 1");
    EXPECT_EQ(child->SlaveId.substr(0, 4), "A1B2");
    EXPECT_TRUE(child->ManualUpdateButton()->isEnabled());
    testsupport::ProcessEventsFor(400ms);
    EXPECT_EQ(sim.FrameCount(), 0u);
}

TEST_F(SlaveWindowFixture, ManualUpdateShowsTheInputs)
{
    sim.AddSlave(1, 1);
    sim.SetInputData(1, 0, "5294CE4");
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    child->ManualUpdateButton()->click();
    EXPECT_FALSE(child->ManualUpdateButton()->isEnabled());
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(child); }, 30s));
    TSlaveFrame* base = child->Frame(0);
    EXPECT_EQ(base->Port(PI::DI1)->Value, 1u);
    EXPECT_EQ(base->Port(PI::DI3)->Value, 1u);
    EXPECT_EQ(base->Port(PI::AI1)->Value, 660u);
    EXPECT_EQ(base->Port(PI::AI2)->Value, 3300u);
    EXPECT_TRUE(base->DigitalInputPortFrame(1)->Led()->bGetLedState());
    EXPECT_FALSE(base->DigitalInputPortFrame(2)->Led()->bGetLedState());
    ASSERT_EQ(sim.FrameCount(), 1u);
    EXPECT_EQ(sim.Frames()[0].text, "010003GETDF05");
    EXPECT_TRUE(services.TrackerHas("0 SET from 00 (0100FFF0ASET5294CE4EC39)"));
    EXPECT_EQ(child->Poller.SlaveAlarm, 0);
    EXPECT_TRUE(child->ManualUpdateButton()->isEnabled());
    EXPECT_EQ(child->OperationLed()->LedText(), "Operation");
}

// Every LED of a window, the operation LED first.
std::vector<TLed*> Leds(TMDIChild* child)
{
    std::vector<TLed*> leds{child->OperationLed()};
    // The LED class has no meta-object of its own, so Qt's search by type
    // would take every widget: the type is checked here.
    for (QWidget* widget : child->findChildren<QWidget*>()) {
        auto* led = dynamic_cast<TLed*>(widget);
        if (led && led != leds.front()) leds.push_back(led);
    }
    return leds;
}

// The window shows its state once per turn of the event loop, however often
// the poller changed it; a poll that brings the values already shown
// redraws no port LED.
TEST_F(SlaveWindowFixture, StateShowsOncePerTurnAndUnchangedLedsAreNotRedrawn)
{
    sim.AddSlave(1, 1);
    sim.SetInputData(1, 0, "5294CE4");
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    testsupport::ProcessEventsFor(50ms);

    const std::uint64_t refreshes = child->StateRefreshCount();
    child->Poller.ShowResponseError(TSlavePoller::AlarmNoResponse);
    child->Poller.SetBusy(true);
    child->Poller.SetBusy(false);
    child->Poller.ShowResponseError(TSlavePoller::AlarmNone);
    child->Poller.UpdateButtons();
    EXPECT_EQ(child->StateRefreshCount(), refreshes);
    testsupport::ProcessEventsFor(20ms);
    EXPECT_EQ(child->StateRefreshCount(), refreshes + 1);
    EXPECT_FALSE(child->OperationLed()->bGetLedState());

    // A first poll shows the inputs; a second with the same inputs changes
    // no port LED and draws none of them again.
    child->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(child); }, 30s));
    testsupport::ProcessEventsFor(100ms);
    // The operation LED and the LEDs of the 8 digital ports (the analog
    // inputs' A/D LEDs are made in A/D mode only).
    const std::vector<TLed*> leds = Leds(child);
    ASSERT_EQ(leds.size(), 9u);
    std::vector<std::uint64_t> draws;
    for (TLed* led : leds) draws.push_back(led->DrawCount());
    const std::uint64_t beforePoll = child->StateRefreshCount();
    child->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(child) && child->Poller.AnswersProcessed == 2; }));
    testsupport::ProcessEventsFor(100ms);
    for (std::size_t i = 1; i < leds.size(); ++i)
        EXPECT_EQ(leds[i]->DrawCount(), draws[i]) << platform::ToBytes(leds[i]->parentWidget()->objectName());
    // Sent, answered: a few turns of the loop, not a refresh per change.
    EXPECT_LE(child->StateRefreshCount() - beforePoll, 4u);
    EXPECT_EQ(child->OperationLed()->LedText(), "Operation");
}

// Counts, on every widget of a window but the operation LED and the widgets
// it lies on, the paint events and the hint changes.
class WidgetWorkCounter : public QObject {
public:
    explicit WidgetWorkCounter(TMDIChild* child)
    {
        for (QWidget* widget : child->findChildren<QWidget*>()) {
            if (widget == child->OperationLed()) continue;
            widget->installEventFilter(this);
        }
    }
    std::vector<std::string> Work;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint || event->type() == QEvent::ToolTipChange) {
            const char* kind = event->type() == QEvent::Paint ? "paint " : "hint ";
            Work.push_back(kind + std::string(watched->metaObject()->className()) + " " +
                           platform::ToBytes(watched->objectName()));
        }
        return false;
    }
};

struct UnchangedCase {
    const char* name;
    std::int8_t type;
    const char* extensions;
    const char* baseData;
};
void PrintTo(const UnchangedCase& c, std::ostream* os) { *os << c.name; }

class UnchangedAnswers : public SlaveWindowFixture, public ::testing::WithParamInterface<UnchangedCase> {};

// Polls in Auto mode that bring the values already shown change nothing on
// the window but the operation LED's text: no port LED, bar, field, label,
// button or status panel is drawn again, no hint is set again and the
// packet guard is not armed again. The window shows the poller's state at
// the end of the poller's own events (timer, sent, answer) without posting
// a refresh to itself.
TEST_P(UnchangedAnswers, RedrawNothingButTheOperationLed)
{
    const UnchangedCase& c = GetParam();
    sim.AddSlave(1, c.type, c.extensions);
    sim.SetInputData(1, 0, c.baseData);
    if (std::string(c.extensions) != "FFF") sim.SetInputData(1, 1, "3800FA0");
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, c.type, 0, 1);
    child->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.AnswersProcessed >= 2; }, 30s));
    testsupport::ProcessEventsFor(50ms);

    WidgetWorkCounter counter(child);
    testsupport::PostCounter posts(*child);
    const std::uint64_t answered = child->Poller.AnswersProcessed;
    const std::uint64_t refreshes = child->StateRefreshCount();
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.AnswersProcessed >= answered + 3; }, 30s));
    testsupport::ProcessEventsFor(20ms);
    posts.Stop();
    EXPECT_EQ(posts.Posts, 0) << "state refreshes posted";
    EXPECT_GE(child->StateRefreshCount() - refreshes, 3u);
    EXPECT_EQ(child->OperationLed()->LedText(), "Operation");
    EXPECT_EQ(child->Poller.SlaveAlarm, 0);
    EXPECT_EQ(child->Poller.InvalidAnswers, 0u);
    EXPECT_EQ(counter.Work, std::vector<std::string>{});
    EXPECT_EQ(child->StatusPanelText(0), "Auto");
    EXPECT_EQ(child->StatusPanelText(4), "Connected");
    child->SetUpdateMode(TSlavePoller::ModeManual);
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, UnchangedAnswers,
                         ::testing::Values(UnchangedCase{"Type1WithExtension", 1, "1FF", "5294CE4"},
                                           UnchangedCase{"Type2", 2, "FFF", "A7FF123"},
                                           UnchangedCase{"Type3", 3, "FFF", "2D"}),
                         [](const ::testing::TestParamInfo<UnchangedCase>& info) {
                             return std::string(info.param.name);
                         });

// Counts the paint events of every widget of a window and the area they
// painted, in the window's coordinates.
class PaintsPerWidget : public QObject {
public:
    explicit PaintsPerWidget(TMDIChild* child) : child_(child)
    {
        for (QWidget* widget : child->findChildren<QWidget*>()) widget->installEventFilter(this);
    }
    std::map<QObject*, int> Paints;
    QRegion Painted;  // but the operation LED's

    // The area of the given widgets.
    QRegion AreaOf(const std::vector<QWidget*>& widgets) const
    {
        QRegion area;
        for (QWidget* widget : widgets) area += QRect(widget->mapTo(child_, QPoint(0, 0)), widget->size());
        return area;
    }
    int PaintsBut(const std::set<QObject*>& widgets) const
    {
        int paints = 0;
        for (const auto& [widget, count] : Paints)
            if (!widgets.count(widget)) paints += count;
        return paints;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint) return false;
        ++Paints[watched];
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != child_->OperationLed())
            Painted += static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(child_, QPoint(0, 0)));
        return false;
    }

private:
    TMDIChild* child_;
};

// Auto polls on a shown window: an answer that changes one input paints that
// input's widgets once (a value field's panel shows what lies beneath it, so
// the frames under it paint that rectangle too) and nothing else but the
// operation LED, which shows the poll's steps; answers that bring the same
// values again paint nothing more.
TEST_F(SlaveWindowFixture, AnAnswerPaintsOnlyTheWidgetsOfTheInputItChanged)
{
    sim.AddSlave(1, 1);
    sim.SetInputData(1, 0, "5294CE4");
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    child->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.AnswersProcessed >= 2; }, 30s));
    testsupport::ProcessEventsFor(50ms);
    TSlaveFrame* base = child->Frame(0);
    TAnalogInputPortFrame* ai1 = base->AnalogInputPortFrame(1);
    TAnalogInputPortFrame* ai2 = base->AnalogInputPortFrame(2);

    struct Step {
        const char* name;
        const char* data;  // the slave's inputs from now on
        std::vector<QWidget*> changed;
    };
    const std::vector<Step> steps{
        {"the same inputs", "5294CE4", {}},
        {"digital input 1 off", "4294CE4", {base->DigitalInputPortFrame(1)->Led()}},
        {"digital input 2 on", "6294CE4", {base->DigitalInputPortFrame(2)->Led()}},
        {"analog input 1 moves", "6295CE4", {ai1->ValueBar(), ai1->Edit()}},
        {"analog input 2 moves", "6295CE5", {ai2->ValueBar(), ai2->Edit()}},
        {"analog input 1 moves below its range", "6100CE5", {ai1->ValueBar(), ai1->Edit()}},
        {"analog input 1 moves, still below", "6101CE5", {ai1->ValueBar()}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        PaintsPerWidget counter(child);
        sim.SetInputData(1, 0, step.data);
        // The answer that brings the change and those that bring it again.
        const std::uint64_t answered = child->Poller.AnswersProcessed;
        ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.AnswersProcessed >= answered + 5; }, 30s));
        testsupport::ProcessEventsFor(20ms);
        const auto answers = static_cast<int>(child->Poller.AnswersProcessed - answered);
        std::set<QObject*> changed(step.changed.begin(), step.changed.end());
        for (QWidget* widget : step.changed) EXPECT_EQ(counter.Paints[widget], 1);
        EXPECT_EQ(counter.Painted - counter.AreaOf(step.changed), QRegion()) << "painted beyond what changed";
        // The frames beneath a value field paint its rectangle with it, once.
        const int beneath = changed.count(ai1->Edit()) || changed.count(ai2->Edit()) ? 3 : 0;
        changed.insert(child->OperationLed());
        EXPECT_LE(counter.PaintsBut(changed), beneath);
        // "Waiting Delivery", "Packet Sent", "Operation".
        EXPECT_LE(counter.Paints[child->OperationLed()], 3 * answers);
    }
    EXPECT_EQ(child->Poller.InvalidAnswers, 0u);
    child->SetUpdateMode(TSlavePoller::ModeManual);
}

// The operation LED of a request is painted with what it shows when the
// request's sent report or answer reaches the window, not at the send: a
// near slave's answer, which comes with its sent report, brings the LED
// back to the look on screen and paints nothing; a slower one shows
// "Packet Sent" first; a request held up in the queue shows "Waiting
// Delivery" when the hold ends. The hold runs on the driven
// clock, so that only the test ends it.
struct LedPaintCase {
    const char* name;
    std::chrono::milliseconds grace;  // of the serial worker's sent report
    bool portHeld;                    // the request waits in the queue
    std::vector<std::string> painted;
};
void PrintTo(const LedPaintCase& c, std::ostream* os) { *os << c.name; }

struct DrivenClockBeforeTheWindow {
    platform::DrivenClock clock;
    platform::ScopedClock scoped{clock};
};

class OperationLedPaints : public DrivenClockBeforeTheWindow,
                           public SlaveWindowFixture,
                           public ::testing::WithParamInterface<LedPaintCase> {};

// Records the text the LED shows at each of its paints.
class LedPaintRecord : public QObject {
public:
    explicit LedPaintRecord(TLed* led) : led_(led) { led->installEventFilter(this); }
    std::vector<std::string> Texts;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) Texts.push_back(led_->LedText());
        return false;
    }

private:
    TLed* led_;
};

TEST_P(OperationLedPaints, ShowWhatTheRequestReached)
{
    const LedPaintCase& c = GetParam();
    sim.AddSlave(1, 1);
    OpenLine(sim);
    TComPortConnection* line = services.stack->ComPort->GetConnection("ComPort1");
    line->SentReportGrace = c.grace;
    TMDIChild* child = OpenSlave(services, area, 1);
    // A first answer shows the LED in the look of an answered slave.
    child->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.AnswersProcessed == 1; }, 30s));
    testsupport::ProcessEventsFor(50ms);
    LedPaintRecord record(child->OperationLed());
    if (c.portHeld) ASSERT_TRUE(line->BeginExclusiveUse(30s));
    child->ManualUpdateButtonClick();
    testsupport::ProcessEventsFor(20ms);
    if (c.portHeld) {
        EXPECT_EQ(record.Texts, std::vector<std::string>{}) << "painted before the hold ended";
        clock.Advance(TMDIChild::kQueuedLedHold);
        testsupport::ProcessEventsFor(20ms);
        EXPECT_EQ(record.Texts, std::vector<std::string>{"Waiting Delivery"});
        line->EndExclusiveUse();
    }
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.AnswersProcessed == 2; }, 30s));
    testsupport::ProcessEventsFor(20ms);
    EXPECT_EQ(record.Texts, c.painted);
    EXPECT_EQ(child->OperationLed()->LedText(), "Operation");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, OperationLedPaints,
    ::testing::Values(LedPaintCase{"AnsweredWithItsSentReport", 600s, false, {}},
                      LedPaintCase{"SentReportFirst", 0ms, false, {"Packet Sent", "Operation"}},
                      LedPaintCase{"HeldInTheQueue", 600s, true, {"Waiting Delivery", "Operation"}}),
    [](const ::testing::TestParamInfo<LedPaintCase>& info) { return std::string(info.param.name); });

// Values set many times in one turn of the event loop (answers of several
// units, or a route's copies) paint each changed widget once, at the end of
// the turn, and values set to what is shown paint nothing.
TEST_F(SlaveWindowFixture, ChangesOfOneTurnPaintEachWidgetOnce)
{
    sim.AddSlave(1, 1);
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    testsupport::ProcessEventsFor(50ms);
    TSlaveFrame* base = child->Frame(0);
    TAnalogInputPortFrame* ai1 = base->AnalogInputPortFrame(1);
    TDigitalInputPortFrame* di1 = base->DigitalInputPortFrame(1);

    PaintsPerWidget counter(child);
    for (std::uint32_t v = 1; v <= 20; ++v) {
        base->Port(PI::AI1)->SetValue(1000 + v);
        base->Port(PI::DI1)->SetValue(v % 2);
    }
    EXPECT_TRUE(counter.Paints.empty()) << "painted before the turn ended";
    testsupport::ProcessEventsFor(20ms);
    const std::vector<QWidget*> changed{ai1->ValueBar(), ai1->Edit(), di1->Led()};
    for (QWidget* widget : changed) EXPECT_EQ(counter.Paints[widget], 1);
    EXPECT_EQ(counter.Painted - counter.AreaOf(changed), QRegion()) << "painted beyond what changed";

    PaintsPerWidget again(child);
    base->Port(PI::DI1)->SetValue(0);
    base->Port(PI::AI1)->SetValue(1020);
    testsupport::ProcessEventsFor(20ms);
    EXPECT_TRUE(again.Paints.empty()) << "values shown already painted again";
}

TEST_F(SlaveWindowFixture, OutputClickWritesTheSetFrameAndTheAckConfirmsIt)
{
    sim.AddSlave(1, 1);
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    TDigitalOutputPortFrame* do1 = child->Frame(0)->DigitalOutputPortFrame(1);
    do1->Led()->Click();
    EXPECT_TRUE(child->Poller.SetPending);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(child); }, 30s));
    ASSERT_EQ(sim.FrameCount(), 1u);
    EXPECT_EQ(sim.Frames()[0].text, "0100FFF0ASET10000000F75");
    EXPECT_TRUE(sim.Frames()[0].crcOk);
    EXPECT_EQ(sim.OutputData(1, 0), "1000000");
    EXPECT_TRUE(services.TrackerHas("0 6 from 00 (01006)"));
    EXPECT_EQ(child->Frame(0)->Port(PI::DO1)->Value, 1u);
    EXPECT_TRUE(child->Frame(0)->Port(PI::DO1)->Confirmed);
    EXPECT_TRUE(do1->Led()->bGetLedState());
    EXPECT_EQ(child->Poller.SlaveAlarm, 0);
}

// A SET written but not acknowledged in time may have switched the slave or
// not. The window neither restores the output nor confirms it: it reads the
// slave back (after its line is quiet). An acknowledgement that came late
// meanwhile says the slave switched; else the output, still wanted, goes
// again (a poll period after the first SET) and its acknowledgement says
// what the slave holds.
struct UnknownSetCase {
    const char* name;
    sim::Reply first;       // the slave's reply to the clicked SET
    sim::Reply afterwards;  // to every request after it
    std::uint32_t shown;    // DO1 in the window at the end
    const char* held;       // the slave's outputs at the end
    std::uint8_t alarm;
    std::vector<std::string> mnemonics;  // frames the slave heard
};
void PrintTo(const UnknownSetCase& c, std::ostream* os) { *os << c.name; }

class UnknownSetOutcome : public SlaveWindowFixture, public ::testing::WithParamInterface<UnknownSetCase> {};

TEST_P(UnknownSetOutcome, ReadsTheSlaveBackAndShowsWhatItHolds)
{
    const UnknownSetCase& c = GetParam();
    sim.AddSlave(1, 1);
    sim.SetOverdueDelay(std::chrono::milliseconds(kAnswerTime + kAnswerTime / 2));
    sim.SetBehaviour(1, c.afterwards);
    sim.ScriptNext(1, c.first);
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    TVarixPort* do1 = child->Frame(0)->Port(PI::DO1);
    child->Frame(0)->DigitalOutputPortFrame(1)->Led()->Click();
    // Past the answer time, neither failed-and-restored nor done.
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.SetsReadBack == 1; }));
    EXPECT_EQ(do1->Value, 1u);
    EXPECT_FALSE(do1->Confirmed);
    EXPECT_NE(child->Poller.SlaveAlarm, 1);
    EXPECT_TRUE(services.TrackerHas("2 Error: Slave 1 did not acknowledge SET in time, reading it back!"));

    // Settled, or (a slave gone) waiting for the pause before the next SET.
    const auto settled = [&] {
        const auto state = child->Poller.SetState();
        return Idle(child) && state != TSlavePoller::TSetState::Out && state != TSlavePoller::TSetState::ReadBack;
    };
    ASSERT_TRUE(testsupport::WaitFor(settled));
    testsupport::ProcessEventsFor(std::chrono::milliseconds(kAnswerTime));
    // A slave gone gets its SET again after each pause: what follows is
    // looked at between two of them (on a busy machine the wait above may
    // end with one under way), once the slave has heard every request the
    // window sent (one frame each, no resends).
    ASSERT_TRUE(testsupport::WaitFor(settled));
    ASSERT_TRUE(sim.WaitForFrames(child->Poller.RequestsSent));
    EXPECT_EQ(do1->Value, c.shown);
    // A slave that was never heard again may have switched with only its
    // acknowledgement lost: the output it last confirmed shows, unconfirmed.
    EXPECT_EQ(do1->Confirmed, c.alarm != TSlavePoller::AlarmNoResponse);
    EXPECT_EQ(child->Poller.SlaveAlarm, c.alarm);
    EXPECT_EQ(sim.OutputData(1, 0), c.held);
    std::vector<std::string> heard;
    for (const sim::ReceivedFrame& f : sim.Frames()) heard.push_back(f.mnemonic);
    // A slave that stays silent gets the SET again after a pause, each one
    // read back: only such pairs may follow.
    const bool silent = c.afterwards == sim::Reply::Silent;
    while (silent && heard.size() >= c.mnemonics.size() + 2 && heard[heard.size() - 2] == "SET" && heard.back() == "GET")
        heard.resize(heard.size() - 2);
    EXPECT_EQ(heard, c.mnemonics);
    if (!silent) {
        EXPECT_EQ(child->Poller.SetsReadBack, 1u);
    }
    // The late acknowledgement was dropped and counted for the slave.
    if (c.first == sim::Reply::Overdue) {
        EXPECT_GE(child->Poller.LateFrames, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Slave, UnknownSetOutcome,
    ::testing::Values(
        // The slave switched and acknowledged too late: shown switched, the
        // late acknowledgement heard before the read's answer says so.
        UnknownSetCase{"AcknowledgedLate", sim::Reply::Overdue, sim::Reply::Normal, 1, "1000000", 0,
                       {"SET", "GET"}},
        // The SET was lost on the way: the slave switches with the second.
        UnknownSetCase{"LostOnTheWay", sim::Reply::Silent, sim::Reply::Normal, 1, "1000000", 0,
                       {"SET", "GET", "SET"}},
        // The slave is gone: the read-back fails, the output goes back,
        // shown unconfirmed.
        UnknownSetCase{"SlaveGone", sim::Reply::Silent, sim::Reply::Silent, 0, "0000000", 1, {"SET", "GET"}}),
    [](const ::testing::TestParamInfo<UnknownSetCase>& info) { return std::string(info.param.name); });

// A SET the slave missed goes again as soon as its read-back is answered,
// whatever the update time (Manual polls nothing), and a newer command
// right after goes in a SET of its own, not with a resend a poll period on.
struct MissedSetCase {
    const char* name;
    std::uint8_t mode;
    std::uint32_t seconds;
};
void PrintTo(const MissedSetCase& c, std::ostream* os) { *os << c.name; }

class MissedSetInEveryMode : public SlaveWindowFixture, public ::testing::WithParamInterface<MissedSetCase> {};

TEST_P(MissedSetInEveryMode, GoesAgainWhenHeardAndTheNextCommandGoesAtOnce)
{
    sim.AddSlave(1, 1);
    sim.ScriptNextFor(1, "SET", sim::Reply::Silent);
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    child->Poller.UpdateTime.vSetFromSeconds(GetParam().seconds);
    child->SetUpdateMode(GetParam().mode);
    // Two commands as an action or a route gives them.
    const auto command = [&](PI index) {
        TVarixPort* port = child->Frame(0)->Port(index);
        port->SetValue(1);
        child->Poller.WantOutput(port);
        child->SendRequest(TSlavePoller::RequestSet);
    };
    command(PI::DO1);
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.SetsReadBack == 1 && child->Poller.AnswersProcessed >= 1; }, 30s));
    command(PI::DO2);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return sim.OutputData(1, 0) == "3000000" && Idle(child) && !child->Poller.OutputsWanted(); }, 30s));
    EXPECT_TRUE(child->Frame(0)->Port(PI::DO1)->Confirmed);
    EXPECT_TRUE(child->Frame(0)->Port(PI::DO2)->Confirmed);
    std::vector<std::string> heard;
    for (const sim::ReceivedFrame& f : sim.Frames()) heard.push_back(f.mnemonic);
    ASSERT_GE(heard.size(), 4u);
    heard.resize(4);
    EXPECT_EQ(heard, (std::vector<std::string>{"SET", "GET", "SET", "SET"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, MissedSetInEveryMode,
                         ::testing::Values(MissedSetCase{"Time10s", TSlavePoller::ModeTime, 10},
                                           MissedSetCase{"Time60s", TSlavePoller::ModeTime, 60},
                                           MissedSetCase{"ManualHourUpdateTime", TSlavePoller::ModeManual, 3600}),
                         [](const ::testing::TestParamInfo<MissedSetCase>& info) { return std::string(info.param.name); });

// A count the slave did not acknowledge is shown as not delivered and is
// never sent again by the station: the next SET carries none.
TEST_F(SlaveWindowFixture, CountTheSlaveMissedIsShownUndeliveredAndNotSentAgain)
{
    sim.AddSlave(1, 4);
    sim.ScriptNextFor(1, "SCD", sim::Reply::Silent);
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 4);
    TVarixPort* co1 = child->Frame(0)->Port(PI::CO1);
    co1->SetValue(5);
    child->SendAnalogDataButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.SlaveAlarm == TSlavePoller::AlarmNoResponse; }, 30s));
    EXPECT_EQ(co1->Value, 0u);
    // The digital outputs go again after the pause, without the count.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(child) && !child->Poller.OutputsWanted(); }, 30s));
    std::size_t counts = 0;
    for (const sim::ReceivedFrame& f : sim.Frames())
        if (f.mnemonic == "SCD" && f.text.substr(14, 8) == "00000005") ++counts;
    EXPECT_EQ(counts, 1u);
    EXPECT_EQ(sim.OutputData(1, 0).substr(2, 8), "00000000");
    EXPECT_EQ(co1->Value, 0u);
}

TEST_F(SlaveWindowFixture, SilentSlaveHearsTheResendAndTheWindowReportsTheFailure)
{
    sim.AddSlave(1, 1);
    sim.SetBehaviour(1, sim::Reply::Silent);
    services.stack->ComPort->SetResendEnabled(true);
    services.stack->ComPort->SetResendCount(1);
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    child->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.SlaveAlarm == 1; }, 30s));
    // The resend left an answer time ago, but a busy machine may not yet
    // have let the slave's side read it.
    ASSERT_TRUE(sim.WaitForFrames(2));
    ASSERT_EQ(sim.FrameCount(), 2u);
    EXPECT_EQ(sim.Frames()[0].text, "010003GETDF05");
    EXPECT_EQ(sim.Frames()[1].text, "010003GETDF05");
    EXPECT_TRUE(services.TrackerHas("2 Error: Slave 1 failed response!"));
    EXPECT_TRUE(child->OperationLed()->bGetLedState());
    EXPECT_TRUE(Idle(child));
    EXPECT_TRUE(child->ManualUpdateButton()->isEnabled());
}

TEST_F(SlaveWindowFixture, RefusalShowsTheNackAlarm)
{
    sim.AddSlave(1, 1);
    sim.SetBehaviour(1, sim::Reply::Refuse);
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    child->Frame(0)->DigitalOutputPortFrame(2)->Led()->Click();
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.SlaveAlarm == 2; }, 30s));
    EXPECT_TRUE(services.TrackerHas("2 Error: NACK response from Slave 1!"));
    EXPECT_TRUE(child->OperationLed()->bGetLedState());
    EXPECT_EQ(child->Frame(0)->Port(PI::DO2)->Value, 0u);  // restored
    EXPECT_TRUE(Idle(child));
}

TEST_F(SlaveWindowFixture, Nubra100AnswerIsFollowedByTheCounterReset)
{
    sim.AddSlave(1, 4);
    sim.SetInputData(1, 0, "10" "0000002A" "00000003");
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 4);
    EXPECT_EQ(child->SendAnalogDataButton()->text(), "Send Counter Data");
    child->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return sim.CounterResets(1) == 1 && Idle(child); }, 30s))
        << sim.FrameCount() << " frames, " << sim.CounterResets(1) << " resets";
    ASSERT_EQ(sim.FrameCount(), 2u);
    EXPECT_EQ(sim.Frames()[0].text, "010003GCD9B54");
    EXPECT_EQ(sim.Frames()[1].text, "010003RSTA26C");
    EXPECT_EQ(child->Frame(0)->Port(PI::CI1)->Value, 42u);
    EXPECT_EQ(child->Frame(0)->Port(PI::CI2)->Value, 3u);
}

// A Varix 100 window builds the widgets of the ports its unit has, and no
// more; a device type that comes after the first show (a loaded settings
// file, a mirror's owner) brings its frames, and their digital inputs reach
// the value log once each.
TEST_F(SlaveWindowFixture, PortFramesFollowTheBaseUnitsType)
{
    sim.AddSlave(1, 3);
    sim.SetInputData(1, 0, "03");
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    TSlaveFrame* base = child->Frame(0);
    for (std::uint32_t i = 0; i < TSlaveFrameModel::PortCount; ++i)
        EXPECT_EQ(base->BuiltPortFrame(i) != nullptr, TSlaveFrameModel::TypeHasPort(1, i)) << base->PortName(i);
    // 47 objects with the 12 port frames; with a tool button for each arrow
    // of the up-down pairs, the analog frames' hidden LEDs and bars, a label
    // widget in each frame and line edits for the analog values 71, with the
    // frames of all 20 ports 113.
    EXPECT_LE(child->findChildren<QObject*>().size(), 47);

    std::vector<std::string> logged;
    std::vector<std::string> ledBehind;
    child->OnPortLog = [&](TMDIChild*, TVarixPort* port) {
        logged.push_back(port->Label + " " + std::to_string(port->Value));
        // A digital input is logged after its frame showed the value.
        for (int n = 1; n <= 6; ++n) {
            auto* frame = dynamic_cast<TDigitalInputPortFrame*>(base->BuiltPortFrame(PI::DI1 + 2 * (n - 1)));
            if (frame && frame->Port() == port && frame->Led()->bGetLedState() != (port->Value != 0))
                ledBehind.push_back(port->Label);
        }
    };
    base->SetDeviceType(3);
    
    ASSERT_NE(base->BuiltPortFrame(PI::DI5), nullptr);
    EXPECT_TRUE(base->DigitalInputPortFrame(5)->Led()->isVisible());
    child->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(child); }, 30s));
    EXPECT_TRUE(base->DigitalInputPortFrame(5)->Led()->bGetLedState());
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Digital Input 5 1"), 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Digital Input 1 0"), 1);
    EXPECT_EQ(ledBehind, std::vector<std::string>{});
}

#ifndef __SANITIZE_ADDRESS__
// What building a Varix 100 window takes from the heap: the base unit's 12
// port frames, the window's own parts and the 80 ports of its four units,
// whose unset events take a pointer's room each. The address sanitizer
// keeps its own books, so the bound binds the plain build only.
TEST(SlaveWindowCost, AVarix100WindowStaysSmall)
{
    TestServices services{true};
    std::vector<std::unique_ptr<TMDIChild>> windows;
    // The first window also fills the process's shared caches (fonts, style).
    windows.push_back(std::make_unique<TMDIChild>(&services, nullptr, TMDIChild::LayoutNormal, QPoint()));
    const std::size_t before = ::mallinfo2().uordblks;
    for (int i = 0; i < 5; ++i)
        windows.push_back(std::make_unique<TMDIChild>(&services, nullptr, TMDIChild::LayoutNormal, QPoint()));
    const double perWindowKb = static_cast<double>(::mallinfo2().uordblks - before) / 1024.0 / 5;
    // 110 KB; with a tool button for each arrow of the up-down pairs, the
    // analog frames' hidden LEDs and bars, a label widget in every port frame
    // and line edits for the analog values 157 KB, with a std::function in
    // every port event 186 KB.
    EXPECT_LE(perWindowKb, 120.0);
}
#endif

TEST_F(SlaveWindowFixture, AnswerAnnouncingExtensionOneShowsIt)
{
    sim.AddSlave(1, 1, "1FF");
    sim.SetInputData(1, 1, "8FFF000");
    OpenLine(sim);
    TMDIChild* child = OpenSlave(services, area, 1);
    EXPECT_FALSE(child->Frame(1)->isVisible());
    // The extensions' port frames are built when an extension appears.
    for (std::uint32_t unit = 1; unit <= 3; ++unit) EXPECT_FALSE(child->Frame(unit)->PortFramesBuilt()) << unit;
    std::vector<std::string> logged;
    child->OnPortLog = [&](TMDIChild*, TVarixPort* port) {
        logged.push_back(port->ExtName + " " + port->Label + " " + std::to_string(port->Value));
    };
    child->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(child); }, 30s));
    EXPECT_EQ(child->Poller.ExtensionCount, 1u);
    EXPECT_EQ(child->Poller.Extensions, "1FF");
    EXPECT_TRUE(child->Frame(1)->PortFramesBuilt());
    EXPECT_FALSE(child->Frame(2)->PortFramesBuilt());
    EXPECT_FALSE(child->Frame(3)->PortFramesBuilt());
    EXPECT_TRUE(child->Frame(1)->DigitalInputPortFrame(4)->Led()->bGetLedState());
    // The new frames' digital inputs reach the value log like the base unit's.
    EXPECT_NE(std::find(logged.begin(), logged.end(), "Extension 1 Digital Input 4 1"), logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(), " Digital Input 1 0"), logged.end());
    EXPECT_TRUE(child->Frame(1)->isVisible());
    EXPECT_EQ(child->Frame(1)->DeviceType, 2);
    EXPECT_EQ(child->Frame(1)->Port(PI::DI4)->Value, 1u);
    EXPECT_EQ(child->Frame(1)->Port(PI::AI1)->Value, 0xFFFu);
    EXPECT_EQ(child->width(), 666);
    EXPECT_EQ(child->GetPortName(child->Frame(1)->Port(PI::DI4)->ID, true), "Varix 100 1->Extension 1->Digital Input 4");
}

TEST_F(SlaveWindowFixture, PortLookupsForRoutesSeeOnlyUnitsPresent)
{
    TMDIChild* child = OpenSlave(services, area, 1);
    TVarixPort* extensionInput = child->Frame(1)->Port(PI::DI1);
    // Extension 1 is absent: its port has no name and takes no routed flag.
    EXPECT_EQ(child->GetPortName(extensionInput->ID, true), "");
    EXPECT_FALSE(child->SetPortRouted(extensionInput->ID, true, "Varix 100 2->Digital Output 1"));
    EXPECT_EQ(child->GetPortName(child->Frame(0)->Port(PI::DO2)->ID, false), "Digital Output 2");
    // The unit in frame 1 is extension 1 wherever the slave reports it.
    for (const char* types : {"1FF", "F1F", "FF1"}) {
        child->SetExtensions(types);
        EXPECT_EQ(child->GetPortName(extensionInput->ID, true), "Varix 100 1->Extension 1->Digital Input 1") << types;
        EXPECT_TRUE(child->SetPortRouted(extensionInput->ID, true, "Varix 100 2->Digital Output 1")) << types;
        EXPECT_EQ(extensionInput->RouteText, "Varix 100 2->Digital Output 1") << types;
        EXPECT_TRUE(child->SetPortRouted(extensionInput->ID, false, "")) << types;
    }
    EXPECT_FALSE(child->HasUnit(2));
    EXPECT_EQ(child->GetPortName(child->Frame(2)->Port(PI::DI1)->ID, false), "");

    // Free inputs: those of the units present that no action automates.
    TVarixPortList inputs("inputs");
    TVarixPortList free("free");
    inputs.SetDeleteData(false);
    free.SetDeleteData(false);
    child->GetInputPorts(&inputs, true);
    child->Frame(0)->Port(PI::DI2)->SetAutomated(true);
    child->GetFreeInputPorts(&free, true);
    EXPECT_EQ(free.GetCount() + 1, inputs.GetCount());
    EXPECT_LT(free.FindItemIndex(child->Frame(0)->Port(PI::DI2)->ID), 0);
    EXPECT_GE(free.FindItemIndex(extensionInput->ID), 0);
    TVarixPortList none("none");
    none.SetDeleteData(false);
    child->SetRemote(true);
    child->GetFreeInputPorts(&none, true);
    EXPECT_EQ(none.GetCount(), 0u);
    child->SetRemote(false);

    // The analog part of the output data follows the ports only when asked.
    child->Frame(0)->Port(PI::AO1)->SetValue(2000);
    const std::string stored = child->Frame(0)->AnalogOutputData;
    EXPECT_NE(stored.substr(0, 3), "7D0");
    child->UpdateOutputData();
    EXPECT_EQ(child->Frame(0)->AnalogOutputData, "7D0000");
}

TEST_F(SlaveWindowFixture, TwoSlavesOnOneLineArePolledInTurnWithoutMixingAnswers)
{
    sim.AddSlave(1, 1);
    sim.AddSlave(2, 1);
    sim.SetInputData(1, 0, "1111222");
    sim.SetInputData(2, 0, "2333444");
    OpenLine(sim);
    TMDIChild* first = OpenSlave(services, area, 1);
    TMDIChild* second = OpenSlave(services, area, 1);
    ASSERT_EQ(second->Poller.SlaveAddress, 2u);
    first->SetUpdateMode(TSlavePoller::ModeAuto);
    second->SetUpdateMode(TSlavePoller::ModeAuto);
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return first->Poller.AnswersProcessed >= 5 && second->Poller.AnswersProcessed >= 5; }));
    first->SetUpdateMode(TSlavePoller::ModeManual);
    second->SetUpdateMode(TSlavePoller::ModeManual);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(first) && Idle(second); }, 30s));
    EXPECT_EQ(first->Frame(0)->Port(PI::AI1)->Value, 0x111u);
    EXPECT_EQ(first->Frame(0)->Port(PI::AI2)->Value, 0x222u);
    EXPECT_EQ(second->Frame(0)->Port(PI::AI1)->Value, 0x333u);
    EXPECT_EQ(second->Frame(0)->Port(PI::AI2)->Value, 0x444u);
    EXPECT_EQ(first->Poller.SlaveAlarm, 0);
    EXPECT_EQ(second->Poller.SlaveAlarm, 0);
    // Neither slave waits for the other to be polled twice in a row.
    int run = 1;
    int longest = 1;
    const auto frames = sim.Frames();
    for (std::size_t i = 1; i < frames.size(); ++i) {
        run = frames[i].slaveAddress == frames[i - 1].slaveAddress ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 2);
}

TEST_F(SlaveWindowFixture, ClosingWhileRequestsAreOutLetsNothingReachTheWindow)
{
    sim.AddSlave(1, 1);
    sim.AddSlave(2, 1);
    sim.SetBehaviour(1, sim::Reply::Late);
    // Late enough that the windows close before it comes, even when a busy
    // machine holds this thread a while: the queued request must still be
    // queued then.
    sim.SetLateDelay(1000ms);
    OpenLine(sim);
    TMDIChild* first = OpenSlave(services, area, 1);
    TMDIChild* second = OpenSlave(services, area, 1);
    first->ManualUpdateButtonClick();   // in flight, answered late
    second->ManualUpdateButtonClick();  // queued behind it
    ASSERT_TRUE(sim.WaitForFrames(1));
    bool closed = false;
    first->OnSlaveClose = [&](TMDIChild*) { closed = true; };
    first->CloseSilently = true;
    second->CloseSilently = true;
    QMdiSubWindow* firstSub = qobject_cast<QMdiSubWindow*>(first->parentWidget());
    QMdiSubWindow* secondSub = qobject_cast<QMdiSubWindow*>(second->parentWidget());
    EXPECT_TRUE(firstSub->close());
    EXPECT_TRUE(secondSub->close());
    EXPECT_TRUE(closed);
    // The windows are freed; the late answer and the queue must not reach them.
    ASSERT_TRUE(testsupport::WaitFor([&] { return area.subWindowList().empty(); }));
    // The late answer goes out (waited for), the exchange on the line ends,
    // and what the answer posts is delivered.
    TComPortConnection* line = services.stack->ComPort->GetConnection("ComPort1");
    ASSERT_TRUE(sim.WaitUntilSent());
    ASSERT_TRUE(testsupport::WaitFor([&] { return line->CurrentPacket == nullptr; }));
    testsupport::ProcessEventsFor(200ms);
    for (const sim::ReceivedFrame& frame : sim.Frames()) EXPECT_EQ(frame.slaveAddress, 1);
    EXPECT_EQ(line->Queue->GetCount(), 0u);
}

TEST_F(SlaveWindowFixture, PacketExpiredInTheQueueCountsAsAFailureAndPollingGoesOn)
{
    sim.AddSlave(1, 1);
    sim.AddSlave(2, 1);
    sim.SetBehaviour(1, sim::Reply::Silent);
    sim.SetInputData(2, 0, "2333444");
    OpenLine(sim);
    TCommStack& stack = *services.stack;
    stack.Timer->Stop();  // the test ages the packets itself
    TMDIChild* silent = OpenSlave(services, area, 1);
    TMDIChild* waiting = OpenSlave(services, area, 1);
    silent->ManualUpdateButtonClick();  // on the line, unanswered
    ASSERT_TRUE(sim.WaitForFrames(1));
    waiting->SetUpdateMode(TSlavePoller::ModeAuto);
    waiting->UpdateTimerTimer();  // queued behind it
    ASSERT_TRUE(waiting->Poller.Busy());
    TComPortConnection* line = stack.ComPort->GetConnection("ComPort1");
    ASSERT_EQ(line->Queue->GetCount(), 2u);

    // The queued request outlives its lifetime without ever being written.
    for (std::uint32_t tick = 1; tick < stack.DefaultLifeTime; ++tick) stack.TimerTimer();
    EXPECT_TRUE(waiting->Poller.Busy());
    // The tick of its expiry ends the request (its completion runs in the
    // stack's next turn).
    stack.TimerTimer();
    stack.RunTurn();
    EXPECT_FALSE(waiting->Poller.Busy());
    EXPECT_EQ(waiting->Poller.SlaveAlarm, 1);
    EXPECT_TRUE(services.TrackerHas("2 Error: Slave 2 failed response!"));
    EXPECT_TRUE(waiting->OperationLed()->bGetLedState());
    EXPECT_EQ(waiting->OperationLed()->LedText(), "Operation");
    EXPECT_TRUE(waiting->Poller.UpdateTimer.isActive());
    for (std::uint32_t i = 0; i < line->Queue->GetCount(); ++i)
        EXPECT_EQ(line->Queue->GetData(i), line->CurrentPacket);  // the expired one left the queue

    // The next poll is answered once the silent slave's attempt is over.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return waiting->Poller.AnswersProcessed >= 1 && waiting->Poller.SlaveAlarm == 0; }));
    EXPECT_EQ(waiting->Frame(0)->Port(PI::AI1)->Value, 0x333u);
    EXPECT_EQ(silent->Poller.SlaveAlarm, 1);
    waiting->SetUpdateMode(TSlavePoller::ModeManual);
}

TEST_F(SlaveWindowFixture, CloseAsksForALocalWindowAndIsRefusedForARemoteOne)
{
    TMDIChild* child = OpenSlave(services, area, 1);
    QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
    testsupport::Dialogs().QueueAnswer(false);
    EXPECT_FALSE(sub->close());
    EXPECT_EQ(area.subWindowList().size(), 1);
    EXPECT_EQ(testsupport::Dialogs().Texts("question"),
              std::vector<std::string>{"Are you sure you want to close slave?"});

    child->SetRemote(true);
    EXPECT_FALSE(sub->close());
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Cannot close remote slave!"});
    EXPECT_EQ(child->Caption(), "Varix 100 1 [remote on A1B2]");

    child->SetRemote(false);
    testsupport::Dialogs().QueueAnswer(true);
    EXPECT_TRUE(sub->close());
    ASSERT_TRUE(testsupport::WaitFor([&] { return area.subWindowList().empty(); }, 30s));
}

TEST_F(SlaveWindowFixture, ClosedPortReportsItsNameAndOffersTheSetupDialog)
{
    TMDIChild* child = OpenSlave(services, area, 1, 1);
    int dialogs = 0;
    child->PortSetupDialog = [&](TCommPort*) {
        ++dialogs;
        return false;
    };
    child->ManualUpdateButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"ComPort2 is not connected!"});
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(child->Poller.Busy());
    EXPECT_EQ(child->StatusPanelText(3), "ComPort2");
    EXPECT_EQ(child->StatusPanelText(4), "Disconnected");
}

TEST_F(SlaveWindowFixture, PicturesOfAPolledWindowOfEachDeviceType)
{
    const char* inputs[6] = {"", "5294CE4", "A7FF123", "2D", "50000004D0000000C", "200000135"};
    for (std::int8_t type = 1; type <= 5; ++type) {
        sim::SimSlave line;
        line.AddSlave(1, type, type == 1 ? "1FF" : "FFF");
        line.SetInputData(1, 0, type == 4 ? "5" "0" "0000004D" "0000000C" : inputs[type]);
        if (type == 1) line.SetInputData(1, 1, "3800FA0");
        OpenLine(line, type);
        TMDIChild* child = OpenSlave(services, area, type, static_cast<std::uint8_t>(type - 1), 1);
        child->Frame(0)->Port(PI::DO1)->SetValue(1);
        child->ManualUpdateButtonClick();
        ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(child) && child->Poller.AnswersProcessed > 0; }, 30s))
            << int(type);
        testsupport::ProcessEventsFor(50ms);
        EXPECT_EQ(child->Poller.SlaveAlarm, 0) << int(type);
        const QImage picture = child->Picture();
        const std::string file =
            testsupport::ArtefactDirectory() + "/slave_window_type" + std::to_string(type) + ".png";
        EXPECT_TRUE(picture.save(QString::fromStdString(file))) << file;
        child->CloseSilently = true;
        child->parentWidget()->close();
        ASSERT_TRUE(testsupport::WaitFor([&] { return area.subWindowList().empty(); }, 30s));
        services.stack->ComPort->ClosePort("ComPort" + std::to_string(type));
        ASSERT_TRUE(testsupport::WaitFor(
            [&] { return !services.stack->ComPort->GetConnection("ComPort" + std::to_string(type))->GetConnected(); }));
    }
}

}  // namespace
