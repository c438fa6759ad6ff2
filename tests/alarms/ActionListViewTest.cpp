// The action list window: the grid's texts, colours, cuts and columns, the
// selection by mouse, the port lists offered, deleting a slave's actions,
// creating and editing through the editor, the workspace node and its
// tolerant reader, the window's tick, its picture, and an input of one
// simulated slave switching an output of another over a pseudo-terminal.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "alarms/Form_ActionEditor.h"
#include "alarms/Form_ActionListView.h"
#include "alarms/SimLineFixture.h"
#include "app/SlaveTestSupport.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "components/Led.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"
#include "sim/SimSlave.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using slavetest::OpenSlave;
using slavetest::TestServices;
using PI = TSlaveFrameModel::PortIndex;

namespace {

class ViewFixture : public ::testing::Test {
protected:
    ViewFixture()
    {
        testsupport::Dialogs().Clear();
        slaves.SetDeleteData(false);
        area.resize(1200, 700);
        area.show();
        form.SetSlaveList(&slaves);
        form.SetActionEditor(&editor);
        form.ActionList.Clock = [this] { return now; };
        form.ActionList.ShowPopup = [this](std::uint8_t, const std::string& text) { popups.push_back(text); };
        form.resize(1000, 260);
    }

    TMDIChild* NewSlave(std::uint32_t address)
    {
        TMDIChild* child = OpenSlave(services, area, 1, 0, address);
        slaves.Add(child, child->SlaveId);
        return child;
    }

    // An item as the editor leaves it, linked and listed as Create does.
    TActionItem* AddLinked(std::uint8_t trigger, TVarixPort* eventPort, std::uint8_t action, TVarixPort* actionPort)
    {
        auto* item = new TActionItem;
        item->EventTriggerType = trigger;
        item->ActionType = action;
        if (eventPort) {
            item->EventPortID = eventPort->ID;
            item->EventSlaveID = eventPort->GetSlaveID();
        }
        if (actionPort) {
            item->ActionPortID = actionPort->ID;
            item->ActionSlaveID = actionPort->GetSlaveID();
        }
        form.UpdatePortLists();
        form.LinkActionItem(item);
        if (item->EventPort) item->EventPort->SetAutomated(true);
        if (item->ActionPort) item->ActionPort->SetAutomated(true);
        item->ID = form.ActionList.ActionItems.Add(item);
        return item;
    }

    TActionItem* Item(std::uint32_t i) const { return form.ActionList.ActionItems.GetData(i); }
    std::uint32_t Count() const { return form.ActionList.ActionItems.GetCount(); }

    void TickAt(const char* time)
    {
        now = QDateTime(QDate(2026, 3, 2), QTime::fromString(time, "hh:mm:ss"));
        form.UpdateTimerTimer();
    }

    TestServices services{false};
    QMdiArea area;
    TDynamicList<TMDIChild> slaves{"Slaves"};
    TActionEditorForm editor;
    TActionListViewForm form;
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(8, 0));
    std::vector<std::string> popups;
};

// ---------------------------------------------------------------- grid texts

struct CellCase {
    const char* name;
    std::uint8_t trigger, timeType, action;
    bool eventPort, actionPort;
    std::vector<std::string> cells;  // "EP"/"AP": the full name of the port
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class GridCells : public ViewFixture, public ::testing::WithParamInterface<CellCase> {};

TEST_P(GridCells, ShowTheItemsFields)
{
    const CellCase& c = GetParam();
    TMDIChild* slave = NewSlave(1);
    TVarixPort* in = slave->Frame(0)->Port(PI::DI2);
    TVarixPort* out = slave->Frame(0)->Port(PI::DO3);
    TActionItem* item = AddLinked(c.trigger, c.eventPort ? in : nullptr, c.action, c.actionPort ? out : nullptr);
    item->ActionTimeType = c.timeType;
    item->ActionTime.vSetFromString("9:05:07");
    for (int column = 0; column < 6; ++column) {
        std::string expected = c.cells[static_cast<std::size_t>(column)];
        if (expected == "EP") expected = in->GetFullName();
        if (expected == "AP") expected = out->GetFullName();
        EXPECT_EQ(TActionListViewForm::CellText(*item, column), expected) << "column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Items, GridCells,
    ::testing::Values(
        CellCase{"InputSwitchingOutput", 4, 0, 3, true, true,
                 {"EP", "Digital input port state changed to UP", "None", "09:05:07",
                  "Change digital output port STATE", "AP"}},
        CellCase{"DailyPopup", 1, 2, 6, false, false,
                 {"None", "Time", "Daily", "09:05:07", "Show PopUp Message", "None"}},
        CellCase{"CodesOutsideTheTables", 14, 3, 7, false, false,
                 {"None", "Unknown", "Unknown", "09:05:07", "Unknown", "None"}},
        CellCase{"HighestCodes", 13, 1, 5, true, false,
                 {"EP", "Critically High analog value alarm OFF", "Once", "09:05:07", "Send E-Mail", "None"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColourCase {
    const char* name;
    std::uint32_t highlight;
    bool selected, associated;
    platform::WindowColor colour;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class RowColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(RowColour, FollowsTheItemsState)
{
    TActionItem item;
    item.HighlightCounter = GetParam().highlight;
    item.Selected = GetParam().selected;
    item.Associated = GetParam().associated;
    EXPECT_EQ(TActionListViewForm::RowColor(item), GetParam().colour);
}

INSTANTIATE_TEST_SUITE_P(
    States, RowColour,
    ::testing::Values(ColourCase{"Idle", 0, false, false, 0xC8FFFF},
                      ColourCase{"Selected", 0, true, false, 0x84BBBB},
                      ColourCase{"SelectedAndAssociated", 0, true, true, 0x84BBBB},
                      ColourCase{"Associated", 0, false, true, 0x84BBFF},
                      ColourCase{"FiredWinsOverSelected", 1, true, true, 0x84FFBB},
                      ColourCase{"FiredIdle", 3, false, false, 0x84FFBB}),
    [](const auto& info) { return std::string(info.param.name); });

struct FitCase {
    const char* name;
    const char* text;
    int cellWidth;
    const char* shown;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class GridFit : public ::testing::TestWithParam<FitCase> {};

// Every character 10 pixels wide: "XXXX" and "...." are 40.
TEST_P(GridFit, CutsFromTheEndAndAppendsDots)
{
    const auto width = [](const std::string& t) { return static_cast<int>(t.size()) * 10; };
    EXPECT_EQ(TActionListViewForm::FitText(GetParam().text, GetParam().cellWidth, width), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, GridFit,
    ::testing::Values(FitCase{"Fits", "abcdef", 100, "abcdef"},
                      FitCase{"JustFits", "abcdef", 100, "abcdef"},
                      FitCase{"OneTooWide", "abcdefg", 100, "abcdef..."},
                      FitCase{"LongText", "Digital input port state changed to UP", 150, "Digital inp..."},
                      FitCase{"CellNarrowerThanTheDots", "abcdef", 30, "..."},
                      FitCase{"CellOfNoWidth", "abc", 0, "..."},
                      FitCase{"NegativeWidthEmptyText", "", -20, "..."},
                      FitCase{"EmptyTextInACell", "", 100, ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColumnCase {
    const char* name;
    int gridWidth;
    std::uint32_t items;
    std::vector<int> widths;
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.name; }

class GridColumns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(GridColumns, SideColumnsShareWhatIsLeft)
{
    EXPECT_EQ(TActionListViewForm::ColumnWidthsFor(GetParam().gridWidth, GetParam().items), GetParam().widths);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, GridColumns,
    ::testing::Values(ColumnCase{"NoItems", 800, 0, {784}},
                      ColumnCase{"EvenRest", 1000, 2, {195, 250, 75, 75, 200, 195}},
                      ColumnCase{"OddRestTruncated", 1001, 1, {195, 250, 75, 75, 200, 195}},
                      ColumnCase{"NarrowerThanTheFixedColumns", 501, 1, {-54, 250, 75, 75, 200, -54}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewFixture, GridFollowsTheItemList)
{
    form.show();
    EXPECT_EQ(form.ActionListGrid()->RowCount(), 1);
    EXPECT_EQ(form.ActionListGrid()->ColumnWidths().size(), 1u);
    TMDIChild* slave = NewSlave(1);
    AddLinked(4, slave->Frame(0)->Port(PI::DI1), 1, slave->Frame(0)->Port(PI::DO1));
    AddLinked(1, nullptr, 6, nullptr);
    EXPECT_EQ(form.ActionListGrid()->RowCount(), 3);
    EXPECT_EQ(form.ActionListGrid()->FixedRows(), 1);
    ASSERT_EQ(form.ActionListGrid()->ColumnWidths().size(), 6u);
    EXPECT_EQ(form.ActionListGrid()->ColumnWidths(),
              TActionListViewForm::ColumnWidthsFor(form.ActionListGrid()->GridWidth(), 2));
    form.ActionList.DeleteItem(Item(0));
    form.ActionList.DeleteItem(Item(0));
    EXPECT_EQ(form.ActionListGrid()->RowCount(), 1);
    form.hide();
}

// ---------------------------------------------------------------- selection

struct ClickCase {
    const char* name;
    int row;
    Qt::MouseButton button;
    const char* flags;  // per item: S selected, A associated, - neither
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class GridClick : public ViewFixture, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(GridClick, SelectsAndAssociates)
{
    TMDIChild* s0 = NewSlave(1);
    TMDIChild* s1 = NewSlave(2);
    auto port = [](TMDIChild* s, PI i) { return s->Frame(0)->Port(i); };
    AddLinked(4, port(s0, PI::DI1), 1, port(s0, PI::DO1));  // A
    AddLinked(4, port(s0, PI::DI2), 1, port(s1, PI::DO1));  // B: A's event slave, C's action slave
    AddLinked(4, port(s1, PI::DI1), 1, port(s1, PI::DO2));  // C
    AddLinked(1, nullptr, 6, nullptr);                        // D: no slave at all
    form.ActionListGridMouseDown(1, Qt::LeftButton);          // A chosen first
    form.ActionListGridMouseDown(GetParam().row, GetParam().button);
    std::string flags;
    for (std::uint32_t i = 0; i < Count(); ++i) flags += Item(i)->Selected ? 'S' : Item(i)->Associated ? 'A' : '-';
    EXPECT_EQ(flags, GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, GridClick,
    ::testing::Values(ClickCase{"LeftOnFirst", 1, Qt::LeftButton, "SA--"},
                      ClickCase{"LeftOnThird", 3, Qt::LeftButton, "-AS-"},
                      ClickCase{"LeftOnItemWithoutSlaves", 4, Qt::LeftButton, "---S"},
                      ClickCase{"RightOnAnItemChangesNothing", 3, Qt::RightButton, "SA--"},
                      ClickCase{"LeftOnHeaderClears", 0, Qt::LeftButton, "----"},
                      ClickCase{"RightOnHeaderClears", 0, Qt::RightButton, "----"},
                      ClickCase{"BelowTheRowsClears", -1, Qt::LeftButton, "----"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewFixture, MouseOnTheGridFindsTheRow)
{
    form.show();
    TMDIChild* slave = NewSlave(1);
    AddLinked(4, slave->Frame(0)->Port(PI::DI1), 1, slave->Frame(0)->Port(PI::DO1));
    AddLinked(1, nullptr, 6, nullptr);
    const int pitch = TActionListGrid::DefaultRowHeight + 1;
    EXPECT_EQ(form.ActionListGrid()->RowAt(pitch / 2), 0);
    EXPECT_EQ(form.ActionListGrid()->RowAt(2 * pitch + 3), 2);
    EXPECT_EQ(form.ActionListGrid()->RowAt(3 * pitch + 3), -1);
    form.hide();
}

// ---------------------------------------------------------------- ports and slaves

TEST_F(ViewFixture, PortListsOfferLocalUnroutedPorts)
{
    TMDIChild* s0 = NewSlave(1);
    TMDIChild* s1 = NewSlave(2);
    TMDIChild* mirror = NewSlave(3);
    mirror->Poller.Remote = true;
    s0->Frame(0)->Port(PI::DO2)->SetRouted(true);
    s1->Frame(0)->Port(PI::DI1)->SetRouted(true);
    s1->Frame(0)->Port(PI::AI2)->SetRouted(true);
    form.UpdatePortLists();

    TVarixPortList all{"All"};
    all.SetDeleteData(false);
    s0->GetDigitalOutputPorts(&all, true);
    const std::uint32_t perSlave = all.GetCount();
    EXPECT_EQ(form.DigitalOutputPorts.GetCount(), 2 * perSlave - 1);
    EXPECT_LT(form.DigitalOutputPorts.FindItemIndex(s0->Frame(0)->Port(PI::DO2)->ID), 0);
    EXPECT_GE(form.DigitalOutputPorts.FindItemIndex(s0->Frame(0)->Port(PI::DO1)->ID), 0);
    EXPECT_LT(form.DigitalInputPorts.FindItemIndex(s1->Frame(0)->Port(PI::DI1)->ID), 0);
    EXPECT_LT(form.AnalogInputPorts.FindItemIndex(s1->Frame(0)->Port(PI::AI2)->ID), 0);
    for (std::uint32_t i = 0; i < form.DigitalOutputPorts.GetCount(); ++i)
        EXPECT_NE(form.DigitalOutputPorts.GetData(i)->GetSlaveID(), mirror->SlaveId);
    // Inputs: the digital ones, then the analog ones.
    ASSERT_EQ(form.InputPorts.GetCount(), form.DigitalInputPorts.GetCount() + form.AnalogInputPorts.GetCount());
    EXPECT_EQ(form.InputPorts.GetData(0), form.DigitalInputPorts.GetData(0));
    EXPECT_EQ(form.InputPorts.GetData(form.DigitalInputPorts.GetCount()), form.AnalogInputPorts.GetData(0));
    // Rebuilding does not pile up.
    form.UpdatePortLists();
    EXPECT_EQ(form.DigitalOutputPorts.GetCount(), 2 * perSlave - 1);
    // The editor offers the same lists.
    form.show();
    editor.FillSelectors();
    EXPECT_EQ(editor.DigitalOutputPortSelect()->count(), static_cast<int>(form.DigitalOutputPorts.GetCount()));
    EXPECT_EQ(editor.SlaveSelect()->count(), 3);
    form.hide();
}

TEST_F(ViewFixture, DeletingASlavesActionsKeepsSharedFlags)
{
    TMDIChild* s0 = NewSlave(1);
    TMDIChild* s1 = NewSlave(2);
    TVarixPort* shared = s1->Frame(0)->Port(PI::DO1);
    TVarixPort* a0 = s0->Frame(0)->Port(PI::DI1);
    AddLinked(4, a0, 1, s0->Frame(0)->Port(PI::DO1));                 // S0 only
    AddLinked(4, s0->Frame(0)->Port(PI::DI2), 2, shared);             // S0 to S1
    TActionItem* kept = AddLinked(4, s1->Frame(0)->Port(PI::DI3), 1, shared);  // S1 only
    form.DeleteSlaveActions(s0->SlaveId);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Item(0), kept);
    EXPECT_FALSE(a0->Automated);
    EXPECT_FALSE(s0->Frame(0)->Port(PI::DO1)->Automated);
    EXPECT_TRUE(shared->Automated);
    EXPECT_TRUE(s1->Frame(0)->Port(PI::DI3)->Automated);
}

// A slave window closes inside the tick (from a nested event loop of a
// pop-up): its actions go at the tick's end without touching its ports.
TEST_F(ViewFixture, SlaveClosedDuringATickLeavesNoDanglingPorts)
{
    TMDIChild* s0 = NewSlave(1);
    TMDIChild* s1 = NewSlave(2);
    TActionItem* popup = AddLinked(4, s0->Frame(0)->Port(PI::DI1), 6, nullptr);
    AddLinked(4, s0->Frame(0)->Port(PI::DI2), 1, s1->Frame(0)->Port(PI::DO1));
    popup->PopupMessageText = "closing";
    form.ActionList.ShowPopup = [&](std::uint8_t, const std::string&) {
        form.DeleteSlaveActions(s0->SlaveId);
        slaves.DeleteByName(s0->SlaveId);
        delete s0->parentWidget();  // the sub-window holding it
    };
    s0->Frame(0)->Port(PI::DI1)->Value = 1;
    form.ActionList.Running = true;
    TickAt("08:00:01");
    EXPECT_EQ(Count(), 0u);
    EXPECT_FALSE(s1->Frame(0)->Port(PI::DO1)->Automated);
    EXPECT_EQ(s1->Frame(0)->Port(PI::DO1)->Value, 0u);
}

TEST_F(ViewFixture, DeleteButtonRemovesTheSelectedAndKeepsSharedFlags)
{
    TMDIChild* s0 = NewSlave(1);
    TVarixPort* shared = s0->Frame(0)->Port(PI::DO1);
    AddLinked(4, s0->Frame(0)->Port(PI::DI1), 1, shared);
    AddLinked(4, s0->Frame(0)->Port(PI::DI2), 2, shared);
    AddLinked(1, nullptr, 6, nullptr);
    form.ActionListGridMouseDown(1, Qt::LeftButton);
    form.DeleteButtonClick();
    ASSERT_EQ(Count(), 2u);
    EXPECT_FALSE(s0->Frame(0)->Port(PI::DI1)->Automated);
    EXPECT_TRUE(shared->Automated);
}

// ---------------------------------------------------------------- create and edit

TEST_F(ViewFixture, CreateLinksTheNewItemToThePresentValues)
{
    TMDIChild* s0 = NewSlave(1);
    TMDIChild* s1 = NewSlave(2);
    TVarixPort* in = s0->Frame(0)->Port(PI::DI1);
    in->Value = 1;  // already up: must not fire at the next tick
    form.UpdatePortLists();
    const int inIndex = form.DigitalInputPorts.FindItemIndex(in->ID);
    const int outIndex = form.DigitalOutputPorts.FindItemIndex(s1->Frame(0)->Port(PI::DO2)->ID);
    testsupport::ModalDriver<TActionEditorForm> driver([&](TActionEditorForm* f) {
        f->EventTriggerTypeSelect()->setCurrentIndex(3);
        f->EventTriggerTypeSelectClick();
        f->DigitalInputPortSelect()->setCurrentIndex(inIndex);
        f->DigitalInputPortSelectClick();
        f->ActionTypeSelect()->setCurrentIndex(0);
        f->ActionTypeSelectClick();
        f->DigitalOutputPortSelect()->setCurrentIndex(outIndex);
        f->DigitalOutputPortSelectClick();
        f->OkButton()->click();
    });
    form.CreateButtonClick();
    ASSERT_EQ(Count(), 1u);
    TActionItem* item = Item(0);
    EXPECT_EQ(item->ID.size(), 4u);
    EXPECT_EQ(form.ActionList.ActionItems.FindItemIndex(item->ID), 0);
    EXPECT_EQ(item->EventPort, in);
    EXPECT_EQ(item->EventSlave, s0);
    EXPECT_EQ(item->ActionPort, s1->Frame(0)->Port(PI::DO2));
    EXPECT_EQ(item->ActionSlave, s1);
    EXPECT_EQ(item->PreviousPortValue, 1u);
    EXPECT_TRUE(in->Automated);
    EXPECT_TRUE(item->ActionPort->Automated);

    form.ActionList.Running = true;
    TickAt("08:00:01");
    EXPECT_EQ(item->ActionPort->Value, 0u);
    in->Value = 0;
    TickAt("08:00:02");
    in->Value = 1;
    TickAt("08:00:03");
    EXPECT_EQ(item->ActionPort->Value, 1u);
}

TEST_F(ViewFixture, CancelledCreateAddsNothing)
{
    NewSlave(1);
    testsupport::ModalDriver<TActionEditorForm> driver([](TActionEditorForm* f) { f->CancelButton()->click(); });
    form.CreateButtonClick();
    EXPECT_TRUE(driver.Acted());
    EXPECT_EQ(Count(), 0u);
}

struct EditCase {
    const char* name;
    bool confirm;
    bool deleteMeanwhile;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

class EditItem : public ViewFixture, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditItem, OutcomeReachesTheItemOnlyWhileItIsListed)
{
    const EditCase& c = GetParam();
    TMDIChild* s0 = NewSlave(1);
    TActionItem* item = AddLinked(4, s0->Frame(0)->Port(PI::DI1), 1, s0->Frame(0)->Port(PI::DO1));
    const std::string id = item->ID;
    form.ActionListGridMouseDown(1, Qt::LeftButton);
    bool skippedWhileOpen = false;
    testsupport::ModalDriver<TActionEditorForm> driver([&](TActionEditorForm* f) {
        // The item is not evaluated while it is open in the editor.
        s0->Frame(0)->Port(PI::DI1)->Value = 1;
        form.ActionList.Running = true;
        TickAt("08:00:01");
        skippedWhileOpen = s0->Frame(0)->Port(PI::DO1)->Value == 0;
        if (c.deleteMeanwhile) form.DeleteSlaveActions(s0->SlaveId);
        f->ActionTypeSelect()->setCurrentIndex(1);
        f->ActionTypeSelectClick();
        (c.confirm ? f->OkButton() : f->CancelButton())->click();
    });
    form.EditButtonClick();
    EXPECT_TRUE(skippedWhileOpen);
    if (c.deleteMeanwhile) {
        EXPECT_EQ(Count(), 0u);
        EXPECT_FALSE(s0->Frame(0)->Port(PI::DO1)->Automated);
        return;
    }
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Item(0)->ID, id);
    EXPECT_EQ(Item(0)->ActionType, c.confirm ? 2 : 1);
    EXPECT_TRUE(s0->Frame(0)->Port(PI::DI1)->Automated);
    EXPECT_EQ(form.ActionList.EditedItem, nullptr);
    // Linked again: the input that is up now does not fire.
    TickAt("08:00:02");
    EXPECT_EQ(s0->Frame(0)->Port(PI::DO1)->Value, 0u);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, EditItem,
                         ::testing::Values(EditCase{"Ok", true, false}, EditCase{"Cancel", false, false},
                                           EditCase{"OkAfterTheSlaveClosed", true, true},
                                           EditCase{"CancelAfterTheSlaveClosed", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- workspace

TEST_F(ViewFixture, WorkspaceNodeRoundTrip)
{
    TMDIChild* s0 = NewSlave(1);
    TMDIChild* s1 = NewSlave(2);
    TActionItem* first = AddLinked(4, s0->Frame(0)->Port(PI::DI1), 3, s1->Frame(0)->Port(PI::DO4));
    TActionItem* second = AddLinked(2, nullptr, 5, nullptr);
    second->SetEventSlave(s1);
    second->EMailMessage = "line 1\r\nline 2";
    form.resize(900, 240);
    TXMLFile document;
    form.WriteXML(document.AddNode("ACTION_EDITOR"));
    const std::string text = document.strGetAsText();
    std::string flat;
    for (char ch : text)
        if (ch != '\r' && ch != '\n' && ch != '\t') flat += ch;
    EXPECT_NE(flat.find("<ACTION_EDITOR><HEIGHT>240</HEIGHT><WIDTH>900</WIDTH><VISIBLE>0</VISIBLE>"
                        "<ACTION_LIST><ACTION><ACTION_ITEM_ID>" + first->ID + "</ACTION_ITEM_ID>"),
              std::string::npos)
        << text;

    // Read back by another window over the same slave windows.
    TActionListViewForm other;
    other.SetSlaveList(&slaves);
    s0->Frame(0)->Port(PI::DI1)->SetAutomated(false);
    TXMLFile read;
    read.LoadFromString(text);
    other.ReadXML(read.GetNode("ACTION_EDITOR", false));
    EXPECT_TRUE(other.IsRunning());
    EXPECT_TRUE(other.ActionList.UpdateTimer.isActive());
    EXPECT_EQ(other.size(), QSize(900, 240));
    ASSERT_EQ(other.ActionList.ActionItems.GetCount(), 2u);
    const TActionItem* a = other.ActionList.ActionItems.GetData(0);
    const TActionItem* b = other.ActionList.ActionItems.GetData(1);
    EXPECT_EQ(a->ID, first->ID);
    EXPECT_EQ(other.ActionList.ActionItems.FindItemIndex(first->ID), 0);
    EXPECT_EQ(a->EventPort, s0->Frame(0)->Port(PI::DI1));
    EXPECT_EQ(a->EventSlave, s0);
    EXPECT_EQ(a->ActionPort, s1->Frame(0)->Port(PI::DO4));
    EXPECT_EQ(a->ActionSlave, s1);
    EXPECT_EQ(b->EventSlave, s1);
    EXPECT_EQ(b->EMailMessage, "line 1\r\nline 2");
    EXPECT_TRUE(s0->Frame(0)->Port(PI::DI1)->Automated);
    other.Stop();
}

// Window values and lists as a workspace may hold them: whatever they are,
// the actions run again after the read.
using Attributes = std::vector<std::pair<std::string, std::string>>;

struct ReadCase {
    const char* name;
    bool node;                        // false: no ACTION_EDITOR node at all
    Attributes window;                // HEIGHT, WIDTH, VISIBLE as stored
    bool list;                        // an ACTION_LIST child
    std::vector<Attributes> actions;  // its ACTION children
    std::uint32_t items;
    QSize size;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TolerantRead : public ViewFixture, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TolerantRead, ActionsRunAfterwards)
{
    const ReadCase& c = GetParam();
    AddLinked(1, nullptr, 6, nullptr);  // replaced by the read
    form.Stop();
    TXMLFile document;
    TXMLNode* node = c.node ? document.AddNode("ACTION_EDITOR") : nullptr;
    if (node) {
        for (const auto& [key, value] : c.window) node->AddAttribute(key, value);
        TXMLNode* list = c.list ? node->AddNode("ACTION_LIST") : nullptr;
        for (const Attributes& action : c.actions) {
            TXMLNode* child = list->AddNode("ACTION");
            for (const auto& [key, value] : action) child->AddAttribute(key, value);
        }
    }
    form.ReadXML(node);
    EXPECT_TRUE(form.IsRunning());
    // The hidden window's list ticks while it has items.
    EXPECT_EQ(form.ActionList.UpdateTimer.isActive(), c.items > 0);
    EXPECT_EQ(Count(), c.items);
    EXPECT_EQ(form.size(), c.size);
    EXPECT_FALSE(form.isVisible());
    form.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, TolerantRead,
    ::testing::Values(
        ReadCase{"Complete", true, {{"HEIGHT", "200"}, {"WIDTH", "700"}, {"VISIBLE", "0"}}, true,
                 {{{"ACTION_ITEM_ID", "00AA"}, {"EVENT_TRIGGER_TYPE", "1"}}}, 1, QSize(700, 200)},
        ReadCase{"EmptyWindowValues", true, {{"HEIGHT", ""}, {"WIDTH", ""}, {"VISIBLE", ""}}, true,
                 {{{"ACTION_ITEM_ID", "00AA"}}, {{"ACTION_ITEM_ID", "00AB"}}}, 2, QSize(1000, 260)},
        ReadCase{"NoWindowValues", true, {}, true, {{{"ACTION_ITEM_ID", "00AA"}}}, 1, QSize(1000, 260)},
        ReadCase{"WindowValuesNotNumbers", true, {{"HEIGHT", "tall"}, {"WIDTH", "9x"}, {"VISIBLE", "yes"}}, true,
                 {{}}, 1, QSize(1000, 260)},
        ReadCase{"OnlyWidthNoList", true, {{"WIDTH", "640"}}, false, {}, 0, QSize(640, 260)},
        ReadCase{"DamagedAction", true, {}, true, {{{"EVENT_TRIGGER_TYPE", "x"}, {"ACTION_TYPE", "1e"}}}, 1,
                 QSize(1000, 260)},
        ReadCase{"NoNode", false, {}, false, {}, 0, QSize(1000, 260)}),
    [](const auto& info) { return std::string(info.param.name); });

// A node as the workspace reader gets it: written out and parsed again.
TXMLNode* Parsed(TXMLFile& document, const std::function<void(TXMLNode*)>& fill)
{
    TXMLFile source;
    fill(source.AddNode("ACTION_EDITOR"));
    document.LoadFromString(source.strGetAsText());
    return document.GetNode("ACTION_EDITOR", false);
}

TEST_F(ViewFixture, ItemsOfSlavesNotOpenKeepTheirIdsThroughARead)
{
    TXMLFile document;
    form.ReadXML(Parsed(document, [](TXMLNode* node) {
        TXMLNode* action = node->AddNode("ACTION_LIST")->AddNode("ACTION");
        for (const auto& [key, value] : Attributes{{"EVENT_TRIGGER_TYPE", "4"},
                                                   {"ACTION_TYPE", "1"},
                                                   {"EVENT_SLAVE_ID", "ZZZZ0001"},
                                                   {"EVENT_PORT_ID", "ZZZZ00010002"},
                                                   {"ACTION_SLAVE_ID", "ZZZZ0002"},
                                                   {"ACTION_PORT_ID", "ZZZZ00020001"}})
            action->AddAttribute(key, value);
    }));
    ASSERT_EQ(Count(), 1u);
    const TActionItem* item = Item(0);
    // Listed under a fresh name, its own ID stays empty.
    EXPECT_EQ(form.ActionList.ActionItems.GetItem(0)->GetName().size(), 4u);
    EXPECT_EQ(item->ID, "");
    EXPECT_EQ(item->EventPort, nullptr);
    EXPECT_EQ(item->ActionSlave, nullptr);
    TXMLFile written;
    form.WriteXML(written.AddNode("ACTION_EDITOR"));
    const std::string text = written.strGetAsText();
    EXPECT_NE(text.find("<ACTION_ITEM_ID></ACTION_ITEM_ID>"), std::string::npos) << text;
    EXPECT_NE(text.find("<EVENT_SLAVE_ID>ZZZZ0001</EVENT_SLAVE_ID>"), std::string::npos);
    EXPECT_NE(text.find("<ACTION_SLAVE_ID>ZZZZ0002</ACTION_SLAVE_ID>"), std::string::npos);
    EXPECT_NE(text.find("<EVENT_PORT_ID>ZZZZ00010002</EVENT_PORT_ID>"), std::string::npos);
    EXPECT_NE(text.find("<ACTION_PORT_ID>ZZZZ00020001</ACTION_PORT_ID>"), std::string::npos);
    form.Stop();
}

TEST_F(ViewFixture, SlaveAlreadyInAlarmFiresAtTheFirstTickAfterALoad)
{
    TMDIChild* slave = NewSlave(1);
    slave->Poller.SlaveAlarm = 1;
    TXMLFile document;
    form.ReadXML(Parsed(document, [slave](TXMLNode* node) {
        TXMLNode* action = node->AddNode("ACTION_LIST")->AddNode("ACTION");
        for (const auto& [key, value] : Attributes{{"ACTION_ITEM_ID", "0A0A"},
                                                   {"EVENT_TRIGGER_TYPE", "2"},
                                                   {"ACTION_TYPE", "6"},
                                                   {"EVENT_SLAVE_ID", slave->SlaveId},
                                                   {"POPUP_MESSAGE_TEXT", "$SlaveName lost"}})
            action->AddAttribute(key, value);
    }));
    form.Stop();
    form.ActionList.Running = true;
    TickAt("08:00:01");
    EXPECT_EQ(popups, std::vector<std::string>{slave->SlaveName + " lost"});
    TickAt("08:00:02");
    EXPECT_EQ(popups.size(), 1u);
}

// ---------------------------------------------------------------- tick and picture

TEST_F(ViewFixture, TickBeatsAndEnablesTheButtons)
{
    form.show();
    EXPECT_FALSE(form.EditButton()->isEnabled());
    EXPECT_FALSE(form.DeleteButton()->isEnabled());
    form.ActionList.Running = true;
    TickAt("10:11:12");
    EXPECT_FALSE(form.CreateButton()->isEnabled());  // no local slave window
    const bool beat = form.HeartBeatLed()->bGetLedState();
    TMDIChild* slave = NewSlave(1);
    AddLinked(4, slave->Frame(0)->Port(PI::DI1), 1, slave->Frame(0)->Port(PI::DO1));
    TickAt("10:11:13");
    EXPECT_NE(form.HeartBeatLed()->bGetLedState(), beat);
    EXPECT_EQ(form.HeartBeatLed()->LedText(), "10:11:12");  // the time of the tick before
    EXPECT_TRUE(form.CreateButton()->isEnabled());
    EXPECT_FALSE(form.EditButton()->isEnabled());
    form.ActionListGridMouseDown(1, Qt::LeftButton);
    TickAt("10:11:14");
    EXPECT_TRUE(form.EditButton()->isEnabled());
    EXPECT_TRUE(form.DeleteButton()->isEnabled());
    slave->Poller.Remote = true;
    TickAt("10:11:15");
    EXPECT_FALSE(form.CreateButton()->isEnabled());
    form.hide();
}

TEST_F(ViewFixture, PictureOfTheList)
{
    form.show();
    QImage empty = platform::WidgetPicture(form);
    EXPECT_TRUE(empty.save(platform::FromBytes(testsupport::ArtefactDirectory() + "/action_list_empty.png")));
    TMDIChild* s0 = NewSlave(1);
    TMDIChild* s1 = NewSlave(2);
    s0->Frame(0)->Port(PI::DI1)->Label = "Door contact of the north gate, ground floor";
    AddLinked(4, s0->Frame(0)->Port(PI::DI1), 1, s0->Frame(0)->Port(PI::DO1));
    AddLinked(5, s0->Frame(0)->Port(PI::DI2), 2, s1->Frame(0)->Port(PI::DO1));
    TActionItem* fired = AddLinked(8, s1->Frame(0)->Port(PI::AI1), 6, nullptr);
    AddLinked(1, nullptr, 4, nullptr)->ActionTime.vSetFromString("23:59:55");
    form.ActionListGridMouseDown(1, Qt::LeftButton);
    fired->HighlightCounter = 2;
    form.resize(1000, 260);
    const QImage picture = platform::WidgetPicture(form);
    EXPECT_TRUE(picture.save(platform::FromBytes(testsupport::ArtefactDirectory() + "/action_list.png")));
    // The legend shows the row colours.
    EXPECT_EQ(form.LegendLed(0)->OFFColor(), TActionListViewForm::IdleColor);
    EXPECT_EQ(form.LegendLed(3)->OFFColor(), TActionListViewForm::FiredColor);
    // A row's colour on the picture: the selected first item.
    const int top = form.ActionListGrid()->mapTo(&form, QPoint(0, 0)).y();
    const int pitch = TActionListGrid::DefaultRowHeight + 1;
    EXPECT_EQ(platform::FromQColor(picture.pixelColor(QPoint(8, top + pitch + 2))), TActionListViewForm::SelectedColor);
    EXPECT_EQ(platform::FromQColor(picture.pixelColor(QPoint(8, top + 3 * pitch + 2))), TActionListViewForm::FiredColor);
    form.hide();
}

// ---------------------------------------------------------------- over the line

class LineFixture : public WithSimLine<ViewFixture> {
protected:
    void Poll(TMDIChild* child)
    {
        child->SendRequest(TSlavePoller::RequestGet);
        ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(child); }, 30s));
    }
};

TEST_F(LineFixture, RisingInputOfOneSlaveSwitchesAnOutputOfAnother)
{
    sim.AddSlave(1, 1);
    sim.AddSlave(2, 1);
    sim.SetInputData(1, 0, "0000000");
    OpenLine();
    TMDIChild* sensor = NewSlave(1);
    TMDIChild* actor = NewSlave(2);
    AddLinked(4, sensor->Frame(0)->Port(PI::DI1), 1, actor->Frame(0)->Port(PI::DO3));
    form.Start();
    form.ActionList.UpdateTimer.stop();  // the test steps the ticks

    Poll(sensor);
    TickAt("09:00:00");
    EXPECT_EQ(SetFramesTo(2), 0u);

    sim.SetInputData(1, 0, "1000000");
    Poll(sensor);
    ASSERT_EQ(sensor->Frame(0)->Port(PI::DI1)->Value, 1u);
    TickAt("09:00:01");
    ASSERT_TRUE(testsupport::WaitFor([&] { return Idle(actor) && SetFramesTo(2) == 1; }, 30s));
    TickAt("09:00:02");
    testsupport::ProcessEventsFor(300ms);
    EXPECT_EQ(SetFramesTo(2), 1u);
    EXPECT_EQ(SetFramesTo(1), 0u);
    EXPECT_EQ(sim.OutputData(2, 0), "4000000");  // DO3 as the third bit of the first digit
    EXPECT_EQ(actor->Frame(0)->Port(PI::DO3)->Value, 1u);
    form.Stop();
}

}  // namespace
