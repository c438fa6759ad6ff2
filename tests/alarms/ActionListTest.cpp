// The action list's work: the time test over a sequence of ticks, slave
// alarm, input and analog alarm triggers, "Once" items, placeholders, a tick
// entered again from a hook, programs started with an argument vector, and
// outputs switched on simulated slaves over a pseudo-terminal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMessageBox>
#include <QTemporaryDir>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "alarms/ActionEditor.h"
#include "alarms/ActionList.h"
#include "alarms/ProgramSearch.h"
#include "alarms/SimLineFixture.h"
#include "app/SlaveTestSupport.h"
#include "app/VarixPort.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using slavetest::OpenSlave;
using slavetest::TestServices;
using PI = TSlaveFrameModel::PortIndex;

namespace {

QDateTime At(int day, const char* time)
{
    return QDateTime(QDate(2026, 3, 1).addDays(day), QTime::fromString(time, "hh:mm:ss"));
}

TTimeValue TimeOf(const char* text)
{
    TTimeValue t;
    t.vSetFromString(text);
    return t;
}

class ActionListFixture : public ::testing::Test {
protected:
    ActionListFixture()
    {
        slaves.SetDeleteData(false);
        list.SetSlaveList(&slaves);
        list.Running = true;
        list.Clock = [this] { return now; };
        list.ShowPopup = [this](std::uint8_t type, const std::string& text) {
            popups.push_back(std::to_string(type) + " " + text);
        };
        area.resize(1400, 700);
        area.show();
    }

    TActionItem* AddItem(std::uint8_t trigger, std::uint8_t action)
    {
        auto* item = new TActionItem;
        item->EventTriggerType = trigger;
        item->ActionType = action;
        item->ID = list.ActionItems.Add(item);
        return item;
    }

    TActionItem* AddPopup(const char* time, std::uint8_t timeType, const std::string& text)
    {
        TActionItem* item = AddItem(1, 6);
        item->ActionTime = TimeOf(time);
        item->ActionTimeType = timeType;
        item->PopupMessageText = text;
        return item;
    }

    TMDIChild* NewSlave(std::uint32_t address = 0)
    {
        TMDIChild* child = OpenSlave(services, area, 1, 0, address);
        slaves.Add(child, child->SlaveId);
        return child;
    }

    void TickAt(int day, const char* time)
    {
        now = At(day, time);
        list.UpdateTimerTimer();
    }

    TestServices services{false};
    QMdiArea area;
    TActionList::TSlaveWindowList slaves{"Slaves"};
    TActionList list;
    QDateTime now = At(0, "00:00:00");
    std::vector<std::string> popups;
};

// ---------------------------------------------------------------- time test

struct TimeStep {
    int day;
    const char* time;
    bool fires;
    bool latch;
};

struct TimeCase {
    const char* name;
    const char* actionTime;
    std::vector<TimeStep> steps;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class TimeTrigger : public ActionListFixture, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeTrigger, FiresOnceInItsWindowEachDay)
{
    TActionItem* item = AddPopup(GetParam().actionTime, 0, "due");
    for (const TimeStep& step : GetParam().steps) {
        popups.clear();
        TickAt(step.day, step.time);
        SCOPED_TRACE(std::string("day ") + std::to_string(step.day) + " " + step.time);
        EXPECT_EQ(list.ExecutedItems.GetCount(), step.fires ? 1u : 0u);
        EXPECT_EQ(popups.size(), step.fires ? 1u : 0u);
        EXPECT_EQ(item->TimeLatch, step.latch);
        EXPECT_EQ(list.CurrentTime.strGetTimeString(), step.time);
    }
    EXPECT_EQ(list.ActionItems.GetCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, TimeTrigger,
    ::testing::Values(
        TimeCase{"Noon",
                 "12:00:00",
                 {{0, "11:59:59", false, false},
                  {0, "12:00:00", false, false},
                  {0, "12:00:01", true, true},
                  {0, "12:00:05", false, true},
                  {0, "12:00:10", false, true},
                  {0, "12:00:11", false, false},
                  {1, "12:00:01", true, true}}},
        TimeCase{"NoonFirstTickLate",
                 "12:00:00",
                 {{0, "12:00:09", true, true}, {0, "12:00:10", false, true}}},
        TimeCase{"NoonMissedWindow", "12:00:00", {{0, "12:00:10", false, false}, {0, "12:00:30", false, false}}},
        TimeCase{"BeforeMidnight",
                 "23:59:55",
                 {{0, "23:59:55", false, false},
                  {0, "23:59:56", true, true},
                  {0, "23:59:59", false, true},
                  {1, "00:00:00", false, false},
                  {1, "00:00:04", false, false},
                  {1, "23:59:59", true, true}}}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- other triggers

struct TriggerCase {
    const char* name;
    std::uint8_t type;
    std::uint32_t previousValue;  // as read from a workspace
    std::vector<int> values;      // slave alarm, input value or analog alarm state per tick
    std::vector<bool> fires;
};

void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

class EventTrigger : public ActionListFixture, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(EventTrigger, FiresOnTheChangeItWaitsFor)
{
    const TriggerCase& c = GetParam();
    TMDIChild* slave = NewSlave();
    TActionItem* item = AddItem(c.type, 6);
    item->PopupMessageText = "event";
    item->PreviousPortValue = c.previousValue;
    TVarixPort* port = slave->Frame(0)->Port(c.type >= 6 ? PI::AI1 : PI::DI1);
    if (c.type == 2 || c.type == 3) item->SetEventSlave(slave);
    else item->SetEventPort(port);
    ASSERT_EQ(c.values.size(), c.fires.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        if (c.type == 2 || c.type == 3) slave->Poller.SlaveAlarm = static_cast<std::uint8_t>(c.values[i]);
        else if (c.type >= 6) port->AlarmState = static_cast<std::int8_t>(c.values[i]);
        else port->Value = static_cast<std::uint32_t>(c.values[i]);
        popups.clear();
        TickAt(0, "08:00:00");
        EXPECT_EQ(popups.size(), c.fires[i] ? 1u : 0u) << "tick " << i << " value " << c.values[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, EventTrigger,
    ::testing::Values(
        TriggerCase{"SlaveAlarmRaised", 2, 0, {0, 1, 1, 2, 1}, {false, true, false, false, true}},
        TriggerCase{"SlaveAlarmPresentAtFirstTickAfterLoad", 2, 0, {1}, {true}},
        TriggerCase{"SlaveAlarmCleared", 3, 0, {1, 1, 0, 0, 1, 2}, {false, false, true, false, false, true}},
        TriggerCase{"InputRises", 4, 0, {1, 1, 0, 1, 2, 1}, {true, false, false, true, false, false}},
        TriggerCase{"InputHighWhenCreated", 4, 1, {1, 0, 1}, {false, false, true}},
        TriggerCase{"InputFalls", 5, 0, {1, 0, 0, 1, 0}, {false, true, false, false, true}},
        TriggerCase{"CriticallyHighRaised", 6, 0, {0, 4, 4, 3, 4}, {false, true, false, false, true}},
        TriggerCase{"CriticallyHighGone", 7, 0, {4, 3, 3, 4}, {false, true, false, false}},
        TriggerCase{"CriticallyLowRaised", 8, 0, {3, 4, 3}, {true, false, true}},
        TriggerCase{"UserHighGone", 11, 0, {2, 0}, {false, true}},
        TriggerCase{"UserLowRaised", 12, 0, {0, 1}, {false, true}},
        TriggerCase{"UserLowGone", 13, 0, {1, 0}, {false, true}},
        TriggerCase{"NoEvent", 0, 0, {1, 0, 1}, {false, false, false}},
        TriggerCase{"UnknownEvent", 14, 0, {1, 0, 1}, {false, false, false}}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

TEST_F(ActionListFixture, UnresolvedEventSourcesNeverFire)
{
    TMDIChild* slave = NewSlave();
    slave->Poller.SlaveAlarm = 1;
    TActionItem* gone = AddItem(2, 6);
    gone->SetEventSlave(slave);
    slaves.Delete(0);  // the slave window left the main window's list
    TActionItem* noPort = AddItem(4, 6);
    noPort->EventPortID = "A1B20001";
    TickAt(0, "08:00:00");
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(list.ActionItems.GetCount(), 2u);
}

// ---------------------------------------------------------------- Once items, re-entry

TEST_F(ActionListFixture, TwoOnceItemsInOneTickBothRunAndAreDeleted)
{
    TMDIChild* slave = NewSlave();
    TVarixPort* out = slave->Frame(0)->Port(PI::DO1);
    AddPopup("12:00:00", 1, "first");
    TActionItem* daily = AddPopup("12:00:00", 2, "daily");
    TActionItem* second = AddPopup("12:00:00", 1, "second");
    second->SetActionPort(out);
    out->SetAutomated(true);
    AddPopup("13:00:00", 1, "later");
    TickAt(0, "12:00:02");
    EXPECT_EQ(popups, (std::vector<std::string>{"0 first", "0 daily", "0 second"}));
    ASSERT_EQ(list.ActionItems.GetCount(), 2u);
    EXPECT_EQ(list.ActionItems.GetData(0), daily);
    EXPECT_EQ(list.ActionItems.GetData(1)->PopupMessageText, "later");
    ASSERT_EQ(list.ExecutedItems.GetCount(), 1u);
    EXPECT_EQ(list.ExecutedItems.GetData(0), daily);
    EXPECT_FALSE(out->Automated);
}

TEST_F(ActionListFixture, TickEnteredFromAHookDoesNothingAndDeletionWaits)
{
    TActionItem* first = AddPopup("12:00:00", 0, "first");
    TActionItem* second = AddPopup("12:00:00", 0, "second");
    AddPopup("12:00:00", 0, "third");
    int nested = 0;
    list.ShowPopup = [&](std::uint8_t, const std::string& text) {
        popups.push_back(text);
        if (text != "first") return;
        ++nested;
        list.UpdateTimerTimer();  // as a nested event loop would
        list.DeleteItem(second);
    };
    TickAt(0, "12:00:01");
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(popups, (std::vector<std::string>{"first", "third"}));
    ASSERT_EQ(list.ActionItems.GetCount(), 2u);
    EXPECT_EQ(list.ActionItems.GetData(0), first);
    EXPECT_EQ(list.ActionItems.GetData(1)->PopupMessageText, "third");
}

TEST_F(ActionListFixture, StopInsideTheTickEndsTheEvaluation)
{
    AddPopup("12:00:00", 0, "first");
    AddPopup("12:00:00", 0, "second");
    list.ShowPopup = [&](std::uint8_t, const std::string& text) {
        popups.push_back(text);
        list.Stop();
    };
    TickAt(0, "12:00:01");
    EXPECT_EQ(popups, std::vector<std::string>{"first"});
    EXPECT_FALSE(list.Running);
}

TEST_F(ActionListFixture, EditedItemIsNotEvaluated)
{
    list.EditedItem = AddPopup("12:00:00", 0, "edited");
    AddPopup("12:00:00", 0, "other");
    TickAt(0, "12:00:01");
    EXPECT_EQ(popups, std::vector<std::string>{"0 other"});
}

TEST_F(ActionListFixture, PopupTypesAndEMailTexts)
{
    TMDIChild* slave = NewSlave();
    slave->SetSlaveName("Pump");
    slave->Poller.SlaveAlarm = 1;
    std::vector<std::string> mails;
    list.SendEMail = [&](const std::string& receiver, const std::string& subject, const std::string& message) {
        mails.push_back(receiver + "|" + subject + "|" + message);
    };
    TActionItem* mail = AddItem(2, 5);
    mail->SetEventSlave(slave);
    mail->EMailReceiverAddress = "op@example.org";
    mail->EMailSubject = "$SlaveName down";
    mail->EMailMessage = "$SlaveName: $SlaveAlarmType";
    for (std::uint8_t type : {0, 1, 2, 3}) {
        TActionItem* popup = AddItem(2, 6);
        popup->SetEventSlave(slave);
        popup->PopupMessageType = type;
        popup->PopupMessageText = "$SlaveName";
    }
    TickAt(0, "08:00:00");
    EXPECT_EQ(mails, std::vector<std::string>{"op@example.org|$SlaveName down|Pump: No response from slave!"});
    EXPECT_EQ(popups, (std::vector<std::string>{"0 Pump", "1 Pump", "2 Pump"}));
    EXPECT_EQ(list.ExecutedItems.GetCount(), 5u);
}

// The real pop-up window: one per item, application-modal but shown (the
// tick goes on), the station's title as caption, the text as plain Latin-1.
TEST_F(ActionListFixture, PopupIsOneModalPlainLatin1WindowPerItemCountingRepeats)
{
    list.ShowPopup = nullptr;
    TMDIChild* slave = NewSlave();
    slave->SetSlaveName("<b>Kessel</b> \xFC");
    TVarixPort* input = slave->Frame(0)->Port(PI::DI1);
    TActionItem* warm = AddItem(4, 6);
    warm->SetEventPort(input);
    warm->SetEventSlave(slave);
    warm->PopupMessageType = 2;
    warm->PopupMessageText = "$SlaveName: 80\xB0" "C";
    TActionItem* other = AddItem(4, 6);
    other->SetEventPort(input);
    other->PopupMessageText = "other";
    auto fire = [&] {
        input->Value = 0;
        TickAt(0, "08:00:00");
        input->Value = 1;
        TickAt(0, "08:00:01");
        ASSERT_EQ(list.ExecutedItems.GetCount(), 2u);
    };
    for (int i = 0; i < 3; ++i) fire();

    EXPECT_EQ(list.Popups.OpenCount(), 2u);
    QMessageBox* box = list.Popups.Box(warm);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(QApplication::activeModalWidget() == box || QApplication::activeModalWidget() == list.Popups.Box(other));
    EXPECT_FALSE(QCoreApplication::applicationName().isEmpty());
    EXPECT_EQ(box->windowTitle(), QCoreApplication::applicationName());
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QString::fromLatin1("<b>Kessel</b> \xFC: 80\xB0" "C"));
    EXPECT_EQ(list.Popups.FireCount(warm), 3u);
    EXPECT_EQ(box->informativeText().toStdString(), TActionPopups::FireCountText(3));
    EXPECT_EQ(list.Popups.Box(other)->icon(), QMessageBox::Information);

    // Closed by the operator, the item's next firing opens a fresh one.
    box->close();
    ASSERT_TRUE(testsupport::WaitFor([&] { return list.Popups.Box(warm) == nullptr; }, 30s));
    EXPECT_EQ(list.Popups.OpenCount(), 1u);
    fire();
    EXPECT_EQ(list.Popups.OpenCount(), 2u);
    ASSERT_TRUE(list.Popups.Box(warm));
    EXPECT_EQ(list.Popups.FireCount(warm), 1u);
    EXPECT_TRUE(list.Popups.Box(warm)->informativeText().isEmpty());
    EXPECT_EQ(list.Popups.FireCount(other), 4u);
}

// An item that goes keeps its pop-up on screen, but a new item never counts in it.
TEST_F(ActionListFixture, PopupOfADeletedItemIsNoLongerItsOwn)
{
    list.ShowPopup = nullptr;
    TActionItem* once = AddPopup("12:00:00", 1, "once");
    TickAt(0, "12:00:01");
    EXPECT_EQ(list.ActionItems.GetCount(), 0u);
    EXPECT_EQ(list.Popups.OpenCount(), 1u);
    EXPECT_EQ(list.Popups.Box(once), nullptr);
}

// ---------------------------------------------------------------- placeholders

struct PlaceholderCase {
    const char* name;
    bool withSlave;
    bool withPort;
    const char* slaveName;
    const char* text;
    const char* expected;
};

void PrintTo(const PlaceholderCase& c, std::ostream* os) { *os << c.name; }

class Placeholders : public ActionListFixture, public ::testing::WithParamInterface<PlaceholderCase> {};

TEST_P(Placeholders, Expand)
{
    const PlaceholderCase& c = GetParam();
    TMDIChild* slave = NewSlave();
    slave->SetSlaveName(c.slaveName);
    TVarixPort* port = slave->Frame(0)->Port(PI::DI2);
    port->Value = 1;
    port->SetLabel("Door");
    TActionItem item;
    item.EventTriggerType = 4;
    if (c.withSlave) item.SetEventSlave(slave);
    if (c.withPort) item.SetEventPort(port);
    EXPECT_EQ(list.ExpandPlaceholders(c.text, item), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Placeholders,
    ::testing::Values(
        PlaceholderCase{"SlaveAndPort", true, true, "Tank", "$SlaveName/$PortName=$PortValue", "Tank/Door=1"},
        PlaceholderCase{"EveryOccurrence", true, false, "Tank", "$SlaveName $SlaveName", "Tank Tank"},
        PlaceholderCase{"ValueHoldsItsOwnName", true, false, "$SlaveName", "<$SlaveName>", "<$SlaveName>"},
        PlaceholderCase{"ValueHoldsItsOwnNameTwice", true, false, "a$SlaveName$SlaveName", "$SlaveName!",
                        "a$SlaveName$SlaveName!"},
        PlaceholderCase{"LaterRecordSearchesEarlierValue", true, true, "$PortValue", "$SlaveName", "1"},
        PlaceholderCase{"NoSlaveKeepsSlavePlaceholders", false, true, "Tank", "$SlaveName $SlaveAlarmType $PortValue",
                        "$SlaveName $SlaveAlarmType 1"},
        PlaceholderCase{"NoPortKeepsPortPlaceholders", true, false, "Tank",
                        "$PortName $FullPortDescription $PortValue $PortAlarmType $SlaveAlarmType",
                        "$PortName $FullPortDescription $PortValue $PortAlarmType No alarm!"}),
    [](const ::testing::TestParamInfo<PlaceholderCase>& info) { return std::string(info.param.name); });

TEST_F(ActionListFixture, DateAndTimeComeFromTheClock)
{
    now = At(0, "14:30:15");
    TActionItem item;
    const QLocale locale = QLocale::system();
    EXPECT_EQ(list.ExpandPlaceholders("$Date $Time", item),
              locale.toString(now.date(), QLocale::ShortFormat).toStdString() + " " +
                  locale.toString(now.time(), QLocale::LongFormat).toStdString());
}

TEST(ActionListParameters, SplitAtBlanksAndGroupByQuotes)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(TActionList::SplitParameters(R"(a "b c" $SlaveName)"), (V{"a", "b c", "$SlaveName"}));
    EXPECT_EQ(TActionList::SplitParameters("  a\t b  "), (V{"a", "b"}));
    EXPECT_EQ(TActionList::SplitParameters(R"(x"y z"w "" "open end)"), (V{"xy zw", "", "open end"}));
    EXPECT_EQ(TActionList::SplitParameters(""), V{});
}

// ---------------------------------------------------------------- programs

class ProgramFixture : public ActionListFixture {
protected:
    ProgramFixture()
    {
        slave = NewSlave();
        slave->SetSlaveName("x; touch F");
        slave->Poller.SlaveAlarm = 1;
    }

    std::string Path(const std::string& name) const { return QDir(dir.path()).filePath(name.c_str()).toStdString(); }

    std::string WriteScript(const std::string& name, const std::string& body)
    {
        const std::string path = Path(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        QFile::setPermissions(path.c_str(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    TActionItem* AddProgram(const std::string& program, const std::string& parameters)
    {
        TActionItem* item = AddItem(2, 4);
        item->SetEventSlave(slave);
        item->ProgramName = program;
        item->ProgramParameters = parameters;
        return item;
    }

    std::vector<std::string> ReadLines(const std::string& path)
    {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    QTemporaryDir dir;
    TMDIChild* slave = nullptr;
};

TEST_F(ProgramFixture, ParametersReachTheProgramAsArgumentsWithoutAShell)
{
    ASSERT_FALSE(QFileInfo::exists("F"));
    const std::string out = Path("args.txt");
    const std::string script =
        WriteScript("args.sh", "printf '%s\\n' \"$@\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out + "'");
    AddProgram(script, R"(a "b c" $SlaveName)");
    TickAt(0, "08:00:00");
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFileInfo::exists(out.c_str()); }, 30s));
    EXPECT_EQ(ReadLines(out), (std::vector<std::string>{"a", "b c", "x; touch F"}));
    // The finished program is reaped by a later tick.
    EXPECT_TRUE(testsupport::WaitFor([&] {
        list.UpdateTimerTimer();
        return list.GetChildCount() == 0;
    }));
    EXPECT_FALSE(QFileInfo::exists("F"));
    EXPECT_FALSE(QFileInfo::exists(Path("F").c_str()));
}

TEST_F(ProgramFixture, MissingProgramGivesItsMessageAndTheTickGoesOn)
{
    const std::string missing = Path("missing");
    AddProgram(missing, R"(-v "$SlaveName")");
    AddPopup("08:00:00", 0, "next");
    TickAt(0, "08:00:01");
    EXPECT_EQ(popups, std::vector<std::string>{"0 next"});
    EXPECT_EQ(list.GetChildCount(), 0u);
    // No modal dialog: the message comes in the error box once the tick is over.
    EXPECT_FALSE(list.ErrorBox.IsOpen());
    ASSERT_TRUE(testsupport::WaitFor([&] { return list.ErrorBox.IsOpen(); }, 30s));
    EXPECT_EQ(list.ErrorBox.Box()->text().toStdString(), "Failed to execute '" + missing + " -v x; touch F'");
    EXPECT_EQ(list.ErrorBox.Box()->windowModality(), Qt::NonModal);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

// The program runs until the test lets it end, after the tick: a tick that
// waited for it would never return (the program gives up after 10 minutes).
TEST_F(ProgramFixture, LongRunningProgramDoesNotHoldTheTick)
{
    const std::string started = Path("started"), go = Path("go"), ended = Path("ended");
    AddProgram(WriteScript("slow.sh", "exec >/dev/null 2>&1\ntouch '" + started + "'\ni=0\nwhile [ ! -e '" + go +
                                          "' ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i+1)); done\ntouch '" +
                                          ended + "'"),
               "");
    TickAt(0, "08:00:00");
    EXPECT_EQ(list.GetChildCount(), 1u);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
    // The tick is over; the program runs on until it is let go.
    ASSERT_TRUE(testsupport::WaitFor([&] { return QFileInfo::exists(started.c_str()); }, 30s));
    EXPECT_FALSE(QFileInfo::exists(ended.c_str()));
    std::ofstream{go};
    EXPECT_TRUE(testsupport::WaitFor([&] { return QFileInfo::exists(ended.c_str()); }, 30s));
}

TEST_F(ProgramFixture, ItemDoesNotStartItsProgramAgainWhileItRuns)
{
    std::vector<std::string> log;
    list.LogLine = [&](const std::string& line) { log.push_back(line); };
    const std::string stop = Path("stop");
    const std::string starts = Path("starts");
    const std::string script = WriteScript(
        "hold.sh", "echo started >> '" + starts + "'\ni=0\nwhile [ ! -f '" + stop + "' ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done");
    TActionItem* item = AddProgram(script, "");
    auto fire = [&] {
        slave->Poller.SlaveAlarm = 0;
        TickAt(0, "08:00:00");
        slave->Poller.SlaveAlarm = 1;
        TickAt(0, "08:00:01");
        ASSERT_EQ(list.ExecutedItems.GetCount(), 1u);
        EXPECT_LE(list.GetChildCount(item), 1u);
    };
    fire();
    EXPECT_TRUE(log.empty());
    // Each skipped start says so at once, while the program hangs.
    const std::vector<std::string> skipped{"'" + script + "' is still running: start skipped",
                                           "'" + script + "' is still running: start skipped (2 while it runs)",
                                           "'" + script + "' is still running: start skipped (3 while it runs)"};
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        fire();
        EXPECT_EQ(log, std::vector<std::string>(skipped.begin(), skipped.begin() + i + 1));
    }
    EXPECT_EQ(list.GetChildCount(item), 1u);
    EXPECT_EQ(list.GetSkippedStarts(), 3u);

    // The program ends: nothing more is said, and the next firing starts it again.
    std::ofstream{stop};
    ASSERT_TRUE(testsupport::WaitFor([&] {
        list.UpdateTimerTimer();
        return list.GetChildCount() == 0;
    }));
    EXPECT_EQ(log, skipped);
    fire();
    ASSERT_TRUE(testsupport::WaitFor([&] { return ReadLines(starts).size() == 2; }, 30s));
    EXPECT_TRUE(testsupport::WaitFor([&] {
        list.UpdateTimerTimer();
        return list.GetChildCount() == 0;
    }));
    EXPECT_EQ(log.size(), 3u);
}

// Sets an environment variable and the working folder for one test.
class ScopedPathAndFolder {
public:
    ScopedPathAndFolder(const std::string& path, const std::string& folder)
    {
        if (const char* old = std::getenv("PATH")) oldPath_ = old;
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer)) oldFolder_ = buffer;
        SetPath(path);
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~ScopedPathAndFolder()
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        if (!oldFolder_.empty()) {
            EXPECT_EQ(::chdir(oldFolder_.c_str()), 0);
        }
    }
    static void SetPath(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

private:
    std::string oldPath_;
    std::string oldFolder_;
};

TEST_F(ProgramFixture, BareNameIsFoundThroughPathByTheCheckAndAtStart)
{
    const std::string out = Path("ran.txt");
    WriteScript("station-probe", "echo ran > '" + out + "'");
    TActionEditorLogic editor;
    editor.Data.EventTriggerType = 1;
    editor.Data.ActionTimeType = 2;
    editor.ActionTimeCaption = "08:00:00";
    editor.Data.ActionType = 4;
    editor.Data.ProgramName = "station-probe";
    AddProgram("station-probe", "");

    // Beside the working folder only, as before a start through PATH would
    // not find it: refused by the check, and not started.
    ScopedPathAndFolder scope("/usr/bin:/bin", dir.path().toStdString());
    EXPECT_EQ(editor.ValidateInput(), "Invalid program name!");
    TickAt(0, "08:00:00");
    ASSERT_TRUE(testsupport::WaitFor([&] { return list.ErrorBox.IsOpen(); }, 30s));
    EXPECT_EQ(list.ErrorBox.Box()->text().toStdString(), "Failed to execute 'station-probe'");
    EXPECT_FALSE(QFileInfo::exists(out.c_str()));

    // In a folder of PATH: taken by the check and started.
    ScopedPathAndFolder::SetPath("/usr/bin:" + dir.path().toStdString() + ":/bin");
    EXPECT_EQ(editor.ValidateInput(), "");
    slave->Poller.SlaveAlarm = 0;
    TickAt(0, "08:00:01");
    slave->Poller.SlaveAlarm = 1;
    TickAt(0, "08:00:02");
    EXPECT_TRUE(testsupport::WaitFor([&] { return QFileInfo::exists(out.c_str()); }, 30s));
}

TEST(ProgramSearch, BareNamesThroughTheSearchPathOthersAsPaths)
{
    QTemporaryDir first, second;
    auto make = [](const QTemporaryDir& d, const char* name, bool executable) {
        const std::string path = QDir(d.path()).filePath(name).toStdString();
        std::ofstream(path) << "#!/bin/sh\n";
        QFile::setPermissions(path.c_str(), executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
        return path;
    };
    make(first, "tool", false);
    const std::string tool = make(second, "tool", true);
    QDir(first.path()).mkdir("folder");
    const std::string search = first.path().toStdString() + ":" + second.path().toStdString();
    // The first executable one wins; a file that cannot run is passed over.
    EXPECT_EQ(alarms::FindProgramFile("tool", search), tool);
    EXPECT_EQ(alarms::FindProgramFile("folder", search), "");
    EXPECT_EQ(alarms::FindProgramFile("none", search), "");
    EXPECT_EQ(alarms::FindProgramFile("", search), "");
    // A name with a slash is a path, whatever the search path holds.
    EXPECT_EQ(alarms::FindProgramFile(tool, ""), tool);
    EXPECT_EQ(alarms::FindProgramFile(first.path().toStdString() + "/folder", search), "");
}

// ---------------------------------------------------------------- outputs over the line

class OutputFixture : public WithSimLine<ActionListFixture> {
protected:
    TActionItem* AddSwitch(TMDIChild* target, PI index, std::uint8_t action)
    {
        TActionItem* item = AddItem(1, action);
        item->ActionTime = TimeOf("12:00:00");
        item->SetActionSlave(target);
        item->SetActionPort(target->Frame(0)->Port(index));
        return item;
    }
};

TEST_F(OutputFixture, SwitchedSlavesSendOneSetEach)
{
    sim.AddSlave(1, 1);
    sim.AddSlave(2, 1);
    OpenLine();
    TMDIChild* first = NewSlave(1);
    TMDIChild* second = NewSlave(2);
    AddSwitch(first, PI::DO1, 1);
    AddSwitch(first, PI::DO2, 3);
    AddSwitch(second, PI::DO3, 1);
    AddSwitch(second, PI::DO3, 2);  // later in the list: off wins
    TickAt(0, "12:00:01");
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(first) && Idle(second); }));
    testsupport::ProcessEventsFor(300ms);
    EXPECT_EQ(SetFramesTo(1), 1u);
    EXPECT_EQ(SetFramesTo(2), 1u);
    EXPECT_EQ(sim.OutputData(1, 0), "3000000");  // DO1 and DO2 as bits of the first digit
    EXPECT_EQ(sim.OutputData(2, 0), "0000000");
    EXPECT_EQ(sim.FrameCount(), 2u);

    // Nothing fires at the next tick: nothing more is sent.
    TickAt(0, "12:00:02");
    testsupport::ProcessEventsFor(300ms);
    EXPECT_EQ(sim.FrameCount(), 2u);
}

// Two toggles of an output while its slave misses every SET: the second
// undoes the first's command (not the state shown after the failure), so
// the slave, heard again, ends as it began.
TEST_F(OutputFixture, ToggleActsOnTheCommandedStateWhileTheSlaveMissesSets)
{
    sim.AddSlave(1, 1);
    sim.SetBehaviour(1, sim::Reply::Silent);
    OpenLine();
    TMDIChild* slave = NewSlave(1);
    TVarixPort* do1 = slave->Frame(0)->Port(PI::DO1);
    AddSwitch(slave, PI::DO1, 3);
    AddSwitch(slave, PI::DO1, 3)->ActionTime = TimeOf("12:01:00");
    TickAt(0, "12:00:01");
    // The SET and its read-back fail: the window shows what the slave holds.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return Idle(slave) && slave->Poller.SetState() == TSlavePoller::TSetState::Paused; }, 30s));
    EXPECT_EQ(do1->Value, 0u);
    EXPECT_EQ(slave->Poller.CommandedValue(do1), 1u);

    TickAt(0, "12:01:01");
    EXPECT_EQ(slave->Poller.CommandedValue(do1), 0u);
    sim.SetBehaviour(1, sim::Reply::Normal);
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(slave) && !slave->Poller.OutputsWanted(); }, 60s));
    EXPECT_EQ(sim.OutputData(1, 0), "0000000");
    EXPECT_EQ(do1->Value, 0u);
    EXPECT_TRUE(do1->Confirmed);
}

}  // namespace
