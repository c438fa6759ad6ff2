// The slave window's pop-up menu: its items and how each opening prepares
// them (local and remote windows), the name and address items with their
// checks, the update modes and the update time dialog (driven on screen),
// the layout and connection items, the version request reaching the
// simulated slave over a pseudo-terminal, and closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "SlaveTestSupport.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "components/Led.h"
#include "components/SelectTimeDialogWin.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using slavetest::OpenSlave;
using slavetest::TestServices;
using testsupport::Dialogs;
using Strings = std::vector<std::string>;

namespace {

TTimeValue Seconds(std::uint32_t seconds)
{
    TTimeValue time;
    time.vSetFromSeconds(seconds);
    return time;
}

// Answers every time dialog that comes up, in order: a time chooses it with
// Set, nullopt cancels. Records the time each dialog started with and where
// it opened. A dialog beyond the script is cancelled and fails the test.
class TimeDialogScript {
public:
    explicit TimeDialogScript(std::deque<std::optional<TTimeValue>> answers) : answers_(std::move(answers))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }
    ~TimeDialogScript() { EXPECT_TRUE(answers_.empty()) << answers_.size() << " time dialog(s) never came up"; }

    std::vector<std::string> startTimes;
    std::vector<QPoint> positions;

private:
    void Poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* form = dynamic_cast<TSelectTimeDialogForm*>(w);
            if (!form || !form->isVisible()) continue;
            startTimes.push_back(form->Time().strGetTimeString());
            positions.push_back(form->pos());
            if (answers_.empty()) {
                ADD_FAILURE() << "unexpected time dialog";
                form->CancelButtonClick();
                return;
            }
            const std::optional<TTimeValue> answer = answers_.front();
            answers_.pop_front();
            if (!answer) {
                form->CancelButtonClick();
                return;
            }
            form->HourArrows->setValue(static_cast<int>(answer->Hours));
            form->MinArrows->setValue(static_cast<int>(answer->Minutes));
            form->SecArrows->setValue(static_cast<int>(answer->Seconds));
            form->SetButtonClick();
            return;
        }
    }

    std::deque<std::optional<TTimeValue>> answers_;
    QTimer timer_;
};

class SlavePopupMenuFixture : public ::testing::Test {
protected:
    SlavePopupMenuFixture()
    {
        area.resize(1400, 700);
        area.show();
        // An answer time the simulated slave meets with room on a busy machine
        // under the sanitizers, and short enough for the unanswered cases.
        services.stack->ComPort->SetAlarmTime(1000);
    }

    // Puts "ComPortN" on the simulator's line and opens it.
    void OpenLine(int n = 1)
    {
        const std::string name = "ComPort" + std::to_string(n);
        services.stack->ComPort->GetConnection(name)->GetCommPort()->vSetDevicePath(sim.DevicePath());
        services.stack->ComPort->OpenPort(name);
        ASSERT_TRUE(services.stack->ComPort->GetConnection(name)->GetConnected());
    }

    // A window on ComPort1 at address 1 (its line open unless told).
    TMDIChild* Open(bool lineOpen = true)
    {
        sim.AddSlave(1, 1);
        if (lineOpen) OpenLine();
        return OpenSlave(services, area, 1);
    }

    static void Click(TMDIChild* child, const std::string& item)
    {
        QAction* action = child->PopupMenuItem(item);
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }

    sim::SimSlave sim;
    TestServices services{true};
    QMdiArea area;
};

// ---------------------------------------------------------------- the menu and its opening

TEST_F(SlavePopupMenuFixture, MenuOffersTheItemsInOrderWithLoadAndSaveHidden)
{
    TMDIChild* child = Open();
    // The menu is built on first use, with the first show's hidden items.
    EXPECT_EQ(child->findChild<QMenu*>(), nullptr);
    std::vector<std::string> shown;
    for (QAction* action : child->PopupMenu()->actions()) {
        if (!action->isVisible()) continue;
        shown.push_back(action->isSeparator() ? "-" : action->objectName().toStdString() + "=" +
                                                          action->text().toStdString());
    }
    EXPECT_EQ(shown, (Strings{"NameMenuItem=Name", "AddressMenuItem=Address", "-",
                              "SafeModeSettingsMenuItem=Safe Mode Settings", "-", "UpdateModeMenuItem=Update Mode",
                              "UpdateTimeMenuItem=Update Time", "-", "LayoutTypeMenuItem=Layout Style",
                              "UnitConversionMenuItem=Unit Conversion", "ConnectionTypeMenuItem=Connection Type", "-",
                              "ShowSlaveVersionMenuItem=Show Slave Version", "-", "CloseMenuItem=Close"}));
    for (const char* name : {"LoadSettingsMenuItem", "SaveSettingsMenuItem"}) {
        ASSERT_NE(child->PopupMenuItem(name), nullptr) << name;
        EXPECT_FALSE(child->PopupMenuItem(name)->isVisible()) << name;
        EXPECT_FALSE(child->PopupMenuItem(name)->isEnabled()) << name;
    }
    const std::vector<std::pair<std::string, Strings>> submenus = {
        {"UpdateModeMenuItem", {"Manual", "Time", "Auto"}},
        {"LayoutTypeMenuItem", {"Normal", "Input only", "Output only"}},
        {"ConnectionTypeMenuItem", {"Port 1", "Port 2", "Port 3", "Port 4", "Port 5", "Port 6", "Port 7", "Port 8"}}};
    for (const auto& [name, captions] : submenus) {
        QMenu* submenu = child->PopupMenuItem(name)->menu();
        ASSERT_NE(submenu, nullptr) << name;
        Strings texts;
        for (QAction* action : submenu->actions()) texts.push_back(action->text().toStdString());
        EXPECT_EQ(texts, captions) << name;
    }
}

TEST_F(SlavePopupMenuFixture, RightClickOpensTheMenuPreparedForTheWindow)
{
    TMDIChild* child = Open();
    child->SetConnectionType(2);
    child->SetLayoutType(TMDIChild::LayoutInputOnly);
    child->SetUpdateMode(TSlavePoller::ModeAuto);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), child->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(child, &event);
    ASSERT_TRUE(child->PopupMenu()->isVisible());
    EXPECT_TRUE(child->PopupMenuItem("Port3ConnectionTypeMenuItem")->isChecked());
    EXPECT_FALSE(child->PopupMenuItem("Port1ConnectionTypeMenuItem")->isChecked());
    EXPECT_TRUE(child->PopupMenuItem("AutoUpdateMenuItem")->isChecked());
    EXPECT_FALSE(child->PopupMenuItem("ManualUpdateMenuItem")->isChecked());
    EXPECT_TRUE(child->PopupMenuItem("LayoutTypeInputMenuItem")->isChecked());
    EXPECT_FALSE(child->PopupMenuItem("LayoutTypeNormalMenuItem")->isChecked());
    child->PopupMenu()->hide();
    child->SetUpdateMode(TSlavePoller::ModeManual);
}

struct OpeningCase {
    const char* name;
    bool remote;
    std::uint8_t mode;
    Strings enabled;  // the items of the top level that are enabled
};
void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }

class PopupOpening : public SlavePopupMenuFixture, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(PopupOpening, EnablesTheItemsOfTheWindowsKindAndMode)
{
    const OpeningCase& c = GetParam();
    TMDIChild* child = Open();
    child->SetUpdateMode(c.mode);
    child->SetRemote(c.remote);
    child->PopupMenuPopup();
    Strings enabled;
    for (QAction* action : child->PopupMenu()->actions())
        if (action->isVisible() && !action->isSeparator() && action->isEnabled())
            enabled.push_back(action->text().toStdString());
    EXPECT_EQ(enabled, c.enabled);
    child->SetRemote(false);
    child->SetUpdateMode(TSlavePoller::ModeManual);
}

const Strings kLocalItems = {"Name",        "Address",         "Safe Mode Settings", "Update Mode",        "Layout Style",
                             "Unit Conversion", "Connection Type", "Show Slave Version", "Close"};
const Strings kLocalTimeItems = {"Name",         "Address",         "Safe Mode Settings", "Update Mode",        "Update Time",
                                 "Layout Style", "Unit Conversion", "Connection Type", "Show Slave Version", "Close"};

INSTANTIATE_TEST_SUITE_P(
    Windows, PopupOpening,
    ::testing::Values(OpeningCase{"LocalManual", false, TSlavePoller::ModeManual, kLocalItems},
                      OpeningCase{"LocalAuto", false, TSlavePoller::ModeAuto, kLocalItems},
                      OpeningCase{"LocalTime", false, TSlavePoller::ModeTime, kLocalTimeItems},
                      OpeningCase{"RemoteTime", true, TSlavePoller::ModeTime, {"Layout Style"}},
                      OpeningCase{"RemoteManual", true, TSlavePoller::ModeManual, {"Layout Style"}}),
    [](const ::testing::TestParamInfo<OpeningCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- name

struct NameCase {
    const char* name;
    bool ok;
    std::string entered;
    std::string expected;  // the slave name afterwards
    Strings errors;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class NameItem : public SlavePopupMenuFixture, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameItem, SetsTheNameOrRefusesIt)
{
    const NameCase& c = GetParam();
    TMDIChild* child = Open(false);
    ASSERT_EQ(child->SlaveName, "Varix 100 1");
    int changes = 0;
    child->OnSlaveChange = [&](TMDIChild*) { ++changes; };
    Dialogs().QueueInput(c.ok, c.entered);
    Click(child, "NameMenuItem");
    const std::vector<testsupport::ShownDialog> shown = Dialogs().Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].kind, "input");
    EXPECT_EQ(shown[0].caption, "Set slave name");
    EXPECT_EQ(shown[0].text, "Insert new name");
    EXPECT_EQ(child->SlaveName, c.expected);
    EXPECT_EQ(child->Caption(), c.expected);
    EXPECT_EQ(Dialogs().Texts("error"), c.errors);
    EXPECT_EQ(changes, c.expected == "Varix 100 1" ? 0 : 1);
}

const std::string k22 = "Pump station north 123";  // 22 characters
static_assert(sizeof("Pump station north 123") - 1 == 22);

INSTANTIATE_TEST_SUITE_P(
    Names, NameItem,
    ::testing::Values(NameCase{"Plain", true, "Pump", "Pump", {}},
                      NameCase{"Chars22Whole", true, k22, k22, {}},
                      NameCase{"Chars23Whole", true, k22 + "A", k22 + "A", {}},
                      NameCase{"Chars24Whole", true, k22 + "AB", k22 + "AB", {}},
                      NameCase{"Chars25Shortened", true, k22 + "ABC", k22 + "..", {}},
                      NameCase{"Chars30Shortened", true, k22 + "ABCDEFGH", k22 + "..", {}},
                      NameCase{"EmptyRefused", true, "", "Varix 100 1", {"Illegal name for slave!"}},
                      NameCase{"CancelKeepsTheName", false, "", "Varix 100 1", {}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- address

struct AddressCase {
    const char* name;
    std::string entered;
    std::optional<bool> answer;  // the answer to the in-use question, when one is asked
    std::uint32_t expected;      // the slave address afterwards
    Strings errors;
    Strings information;
};
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class AddressItem : public SlavePopupMenuFixture, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressItem, SetsTheAddressOrRefusesIt)
{
    const AddressCase& c = GetParam();
    TMDIChild* child = Open(false);
    ASSERT_EQ(child->Poller.SlaveAddress, 1u);
    services.RegisterSlaveAddress(2);  // another slave's
    services.RegisterSlaveAddress(4);  // and another's
    Dialogs().QueueInput(true, c.entered);
    if (c.answer) Dialogs().QueueAnswer(*c.answer);
    Click(child, "AddressMenuItem");

    const std::vector<testsupport::ShownDialog> shown = Dialogs().Shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].caption, "Set Slave address");
    EXPECT_EQ(shown[0].text, "Insert new address");
    EXPECT_EQ(Dialogs().Texts("question"),
              c.answer ? Strings{"Address " + c.entered + " is already in use!\n\nAutomatically get next free address?"}
                       : Strings{});
    EXPECT_EQ(child->Poller.SlaveAddress, c.expected);
    EXPECT_EQ(child->StatusPanelText(2), std::to_string(c.expected));
    EXPECT_EQ(Dialogs().Texts("error"), c.errors);
    EXPECT_EQ(Dialogs().Texts("information"), c.information);
    // The registry holds the new address and no longer the old one; the
    // other slaves keep theirs.
    EXPECT_TRUE(services.IsSlaveAddressHeld(c.expected));
    EXPECT_EQ(services.IsSlaveAddressHeld(1), c.expected == 1);
    EXPECT_TRUE(services.IsSlaveAddressHeld(2));
    EXPECT_TRUE(services.IsSlaveAddressHeld(4));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressItem,
    ::testing::Values(
        AddressCase{"Free", "5", std::nullopt, 5, {}, {}},
        AddressCase{"Highest", "127", std::nullopt, 127, {}, {}},
        AddressCase{"Own", "1", std::nullopt, 1, {}, {}},
        AddressCase{"InUseNo", "2", false, 1, {}, {}},
        AddressCase{"InUseYesTakesTheLowestFree", "4", true, 3, {}, {"Address is set to 3."}},
        AddressCase{"ZeroReserved", "0", std::nullopt, 1, {"Address 0 is reserved for the master!"}, {}},
        AddressCase{"Above127", "128", std::nullopt, 1, {"Address must be 0 - 127!"}, {}},
        AddressCase{"Negative", "-1", std::nullopt, 1, {"Address must be 0 - 127!"}, {}},
        AddressCase{"NotANumber", "ten", std::nullopt, 1, {"'ten' is not a valid integer value"}, {}}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST_F(SlavePopupMenuFixture, CancelledAddressChangesNothing)
{
    TMDIChild* child = Open(false);
    Dialogs().QueueInput(false, "9");
    Click(child, "AddressMenuItem");
    EXPECT_EQ(child->Poller.SlaveAddress, 1u);
    EXPECT_TRUE(services.IsSlaveAddressHeld(1));
    EXPECT_FALSE(services.IsSlaveAddressHeld(9));
    EXPECT_EQ(Dialogs().Texts("error"), Strings{});
}

// ---------------------------------------------------------------- update mode

const std::string kDutyCycle =
    "The Auto setting is so fast that it does not fulfil the 10% duty cycle required for the 869MHz band.\n"
    "To fulfil the requirement, select 'Set update mode --> Time --> Select time' and set the update time.\n\n"
    "Do you want to select this mode anyway?";

TEST_F(SlavePopupMenuFixture, AutoWarnsOfTheDutyCycleFirst)
{
    TMDIChild* child = Open();
    Dialogs().QueueAnswer(false);
    Click(child, "AutoUpdateMenuItem");
    std::vector<testsupport::ShownDialog> shown = Dialogs().Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "question");
    EXPECT_EQ(shown[0].text, kDutyCycle);
    EXPECT_TRUE(shown[0].warning);
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeManual);
    EXPECT_FALSE(child->Poller.UpdateTimer.isActive());

    Dialogs().QueueAnswer(true);
    Click(child, "AutoUpdateMenuItem");
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeAuto);
    EXPECT_EQ(child->StatusPanelText(0), "Auto");
    EXPECT_TRUE(child->Poller.UpdateTimer.isActive() || child->Poller.Busy());
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.AnswersProcessed >= 2; }, 30s));

    // Already in Auto: no second warning.
    Click(child, "AutoUpdateMenuItem");
    EXPECT_EQ(Dialogs().Texts("question").size(), 2u);

    Click(child, "ManualUpdateMenuItem");
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeManual);
    EXPECT_EQ(child->StatusPanelText(0), "Manual");
    EXPECT_FALSE(child->Poller.UpdateTimer.isActive());
    EXPECT_EQ(Dialogs().Texts("error"), Strings{});
}

TEST_F(SlavePopupMenuFixture, AutoOnAClosedPortStaysManual)
{
    TMDIChild* child = Open(false);
    Dialogs().QueueAnswer(true);
    Click(child, "AutoUpdateMenuItem");
    EXPECT_EQ(Dialogs().Texts("error"), Strings{"ComPort1 is not connected!"});
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeManual);
    EXPECT_FALSE(child->Poller.UpdateTimer.isActive());
}

TEST_F(SlavePopupMenuFixture, TimeAsksForTheTimeNextToTheWindowAndPollsAtIt)
{
    TMDIChild* child = Open();
    QWidget* outer = child->parentWidget();
    outer->move(40, 30);
    {
        TimeDialogScript script({Seconds(5)});
        Click(child, "TimeUpdateMenuItem");
        EXPECT_EQ(script.startTimes, Strings{"00:00:01"});
        ASSERT_EQ(script.positions.size(), 1u);
        EXPECT_EQ(script.positions[0], outer->mapToGlobal(QPoint(0, 0)) + QPoint(10, 10));
    }
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeTime);
    EXPECT_EQ(child->Poller.UpdateTime.strGetTimeString(), "00:00:05");
    EXPECT_EQ(child->Poller.UpdateTimer.interval(), 5000);
    EXPECT_EQ(child->StatusPanelText(0), "Time");
    EXPECT_EQ(child->StatusPanelText(1), "00:00:05");
    EXPECT_TRUE(child->ManualUpdateButton()->isEnabled());
    EXPECT_TRUE(child->SendAnalogDataButton()->isEnabled());
    EXPECT_EQ(Dialogs().Shown().size(), 0u);

    // A shorter time through "Update Time" keeps the mode; below 3 seconds
    // the buttons go off.
    {
        TimeDialogScript script({Seconds(2)});
        Click(child, "UpdateTimeMenuItem");
        EXPECT_EQ(script.startTimes, Strings{"00:00:05"});
    }
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeTime);
    EXPECT_EQ(child->Poller.UpdateTimer.interval(), 2000);
    EXPECT_FALSE(child->ManualUpdateButton()->isEnabled());
    EXPECT_FALSE(child->SendAnalogDataButton()->isEnabled());
    ASSERT_TRUE(testsupport::WaitFor([&] { return child->Poller.AnswersProcessed >= 1; }, 30s));
    Click(child, "ManualUpdateMenuItem");
    EXPECT_FALSE(child->Poller.UpdateTimer.isActive());
}

TEST_F(SlavePopupMenuFixture, TimeOnAClosedPortLeavesTheWindowInManual)
{
    TMDIChild* child = Open(false);
    {
        TimeDialogScript script({Seconds(4)});
        Click(child, "TimeUpdateMenuItem");
    }
    EXPECT_EQ(Dialogs().Texts("error"), Strings{"ComPort1 is not connected!"});
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeManual);
    EXPECT_EQ(child->Poller.UpdateTime.strGetTimeString(), "00:00:04");
    EXPECT_FALSE(child->Poller.UpdateTimer.isActive());
}

struct UpdateTimeCase {
    const char* name;
    std::deque<std::optional<TTimeValue>> dialogs;  // the time dialogs' answers in order
    Strings answers;                               // "Yes"/"No" to the safe-mode question, in order
    std::string expected;                          // the update time afterwards
    Strings information;
};
void PrintTo(const UpdateTimeCase& c, std::ostream* os) { *os << c.name; }

class UpdateTimeItem : public SlavePopupMenuFixture, public ::testing::WithParamInterface<UpdateTimeCase> {};

TEST_P(UpdateTimeItem, ChecksTheTimeAgainstTheSafeModeTime)
{
    const UpdateTimeCase& c = GetParam();
    TMDIChild* child = Open(false);
    child->Poller.UpdateTime = Seconds(10);
    child->ApplyUpdateTime();
    ASSERT_EQ(child->SafeModeTime.strGetTimeString(), "00:01:00");
    for (const std::string& answer : c.answers) Dialogs().QueueAnswer(answer == "Yes");
    {
        TimeDialogScript script(c.dialogs);
        Click(child, "UpdateTimeMenuItem");
        // Each dialog starts again from the update time as it was.
        EXPECT_EQ(script.startTimes, Strings(c.dialogs.size(), "00:00:10"));
    }
    const std::string question =
        "Warning! Auto Update Time is more than Safe Mode Time. This means that Safe Mode Reset will occur if Safe "
        "Mode Time is less than Auto Update Time and Safe Mode is in use.\n\nDo you want to set new Auto Update "
        "Time now?";
    EXPECT_EQ(Dialogs().Texts("question"), Strings(c.answers.size(), question));
    EXPECT_EQ(Dialogs().Texts("information"), c.information);
    EXPECT_EQ(child->Poller.UpdateTime.strGetTimeString(), c.expected);
    EXPECT_EQ(child->StatusPanelText(1), c.expected);
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeManual);
}

INSTANTIATE_TEST_SUITE_P(
    Times, UpdateTimeItem,
    ::testing::Values(
        UpdateTimeCase{"BelowSafeModeTime", {Seconds(30)}, {}, "00:00:30", {}},
        UpdateTimeCase{"EqualToSafeModeTime", {Seconds(60)}, {}, "00:01:00", {}},
        UpdateTimeCase{"AboveAndKept", {Seconds(120)}, {"No"}, "00:02:00", {"Update Time set to 00:02:00."}},
        UpdateTimeCase{"AboveThenChosenAgain", {Seconds(120), Seconds(45)}, {"Yes"}, "00:00:45", {}},
        UpdateTimeCase{"AboveThenCancelled", {Seconds(3600), std::nullopt}, {"Yes"}, "00:00:10", {}},
        UpdateTimeCase{"Cancelled", {std::nullopt}, {}, "00:00:10", {}}),
    [](const ::testing::TestParamInfo<UpdateTimeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- layout, connection

struct LayoutCase {
    const char* item;
    std::uint8_t layout;
    int width;  // the window's width afterwards (no extensions)
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.item; }

class LayoutItem : public SlavePopupMenuFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutItem, ChangesTheLayoutOnlyWhenItDiffers)
{
    const LayoutCase& c = GetParam();
    TMDIChild* child = Open(false);
    // The first show gives the window its narrow width.
    ASSERT_EQ(child->width(), 337);
    Click(child, c.item);
    EXPECT_EQ(child->LayoutType, c.layout);
    EXPECT_EQ(child->width(), c.width);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(child->Frame(i)->Layout, c.layout) << i;
    // The buttons show their texts whole, and every status panel (the
    // connection state too) lies inside the window, however narrow.
    for (const char* name : {"SendAnalogDataButton", "ManualUpdateButton"}) {
        auto* button = child->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + 8) << name;
        EXPECT_TRUE(child->rect().contains(QRect(button->mapTo(child, QPoint()), button->size()))) << name;
    }
    // (The last panel, most often empty, may lie beyond.)
    for (int i = 0; i < 5; ++i) {
        auto* panel = child->findChild<QLabel*>(QString("StatusPanel%1").arg(i));
        ASSERT_NE(panel, nullptr) << i;
        EXPECT_TRUE(child->rect().contains(QRect(panel->mapTo(child, QPoint()), panel->size()))) << "panel " << i;
        EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text())) << "panel " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutItem,
                         ::testing::Values(LayoutCase{"LayoutTypeNormalMenuItem", TMDIChild::LayoutNormal, 337},
                                           LayoutCase{"LayoutTypeInputMenuItem", TMDIChild::LayoutInputOnly, 176},
                                           LayoutCase{"LayoutTypeOutputMenuItem", TMDIChild::LayoutOutputOnly, 176}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             std::string name = info.param.item;
                             return name.substr(0, name.size() - std::string("MenuItem").size());
                         });

TEST_F(SlavePopupMenuFixture, AnotherConnectionShowsInTheStatusBarAndTheLed)
{
    TMDIChild* child = Open(false);
    OpenLine(2);
    EXPECT_EQ(child->StatusPanelText(4), "Disconnected");

    Click(child, "Port2ConnectionTypeMenuItem");
    EXPECT_EQ(child->ConnectionType, 1);
    EXPECT_EQ(child->StatusPanelText(3), "ComPort2");
    EXPECT_EQ(child->StatusPanelText(4), "Connected");
    EXPECT_EQ(child->OperationLed()->OFFColor(), platform::clLime);

    Click(child, "Port8ConnectionTypeMenuItem");
    EXPECT_EQ(child->ConnectionType, 7);
    EXPECT_EQ(child->StatusPanelText(3), "ComPort8");
    EXPECT_EQ(child->StatusPanelText(4), "Disconnected");
    EXPECT_EQ(child->OperationLed()->OFFColor(), platform::clSilver);
    child->PopupMenuPopup();
    EXPECT_TRUE(child->PopupMenuItem("Port8ConnectionTypeMenuItem")->isChecked());

    // Requests now go out on the new line.
    Click(child, "Port2ConnectionTypeMenuItem");
    child->ManualUpdateButtonClick();
    ASSERT_TRUE(sim.WaitForFrames(1));
    EXPECT_EQ(sim.Frames()[0].mnemonic, "GET");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !child->Poller.Busy(); }, 30s));
}

// ---------------------------------------------------------------- version, close

TEST_F(SlavePopupMenuFixture, VersionRequestReachesTheSlaveAndItsAnswerIsShown)
{
    TMDIChild* child = Open();
    sim.SetVersion(1, "V2.17");
    Click(child, "ShowSlaveVersionMenuItem");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Dialogs().Texts("information").empty(); }, 30s));
    EXPECT_EQ(Dialogs().Texts("information"), Strings{"Slave version is v2.17"});
    ASSERT_EQ(sim.FrameCount(), 1u);
    EXPECT_EQ(sim.Frames()[0].mnemonic, "VER");
    EXPECT_EQ(sim.Frames()[0].slaveAddress, 1);
    EXPECT_TRUE(sim.Frames()[0].crcOk);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !child->Poller.Busy() && !child->Poller.AwaitingAnswer(); }, 30s));
}

TEST_F(SlavePopupMenuFixture, VersionOnAClosedPortSendsNothing)
{
    TMDIChild* child = Open(false);
    int setupDialogs = 0;
    child->PortSetupDialog = [&](TCommPort*) {
        ++setupDialogs;
        return false;
    };
    Click(child, "ShowSlaveVersionMenuItem");
    EXPECT_EQ(Dialogs().Texts("error"), Strings{"ComPort1 is not connected!"});
    EXPECT_EQ(setupDialogs, 1);
    EXPECT_FALSE(child->Poller.Busy());
    testsupport::ProcessEventsFor(200ms);
    EXPECT_EQ(sim.FrameCount(), 0u);
}

TEST_F(SlavePopupMenuFixture, CloseAsksFirst)
{
    TMDIChild* child = Open(false);
    Dialogs().QueueAnswer(false);
    Click(child, "CloseMenuItem");
    EXPECT_EQ(Dialogs().Texts("question"), Strings{"Are you sure you want to close slave?"});
    EXPECT_EQ(area.subWindowList().size(), 1);
    Dialogs().QueueAnswer(true);
    Click(child, "CloseMenuItem");
    ASSERT_TRUE(testsupport::WaitFor([&] { return area.subWindowList().empty(); }, 30s));
}

}  // namespace
