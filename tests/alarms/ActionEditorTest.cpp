// The action editor: what each selector does to the working record, the
// state of the controls for a record, the check of Ok, the insertion of
// placeholders, and the dialog itself driven modally (Ok, a refused Ok,
// Cancel) with its picture.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "alarms/ActionEditor.h"
#include "alarms/Form_ActionEditor.h"
#include "app/SlaveTestSupport.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"

using slavetest::OpenSlave;
using slavetest::TestServices;
using PI = TSlaveFrameModel::PortIndex;

namespace {

// Two local slave windows of device type 1 and the port lists the action
// list would offer of them.
class EditorFixture : public ::testing::Test {
protected:
    EditorFixture()
    {
        slaves.SetDeleteData(false);
        for (TVarixPortList* list : {&digitalInputs, &analogInputs, &inputs, &digitalOutputs}) list->SetDeleteData(false);
        area.resize(1200, 700);
        area.show();
        for (std::uint32_t address : {1u, 2u}) {
            TMDIChild* child = OpenSlave(services, area, 1, 0, address);
            slaves.Add(child, child->SlaveId);
            child->GetDigitalInputPorts(&digitalInputs, true);
            child->GetAnalogInputPorts(&analogInputs, true);
            child->GetDigitalOutputPorts(&digitalOutputs, true);
        }
        inputs.AddList(digitalInputs);
        inputs.AddList(analogInputs);
        logic.SlaveList = &slaves;
        logic.DigitalInputPorts = &digitalInputs;
        logic.AnalogInputPorts = &analogInputs;
        logic.InputPorts = &inputs;
        logic.DigitalOutputPorts = &digitalOutputs;
        logic.TakeOffers();
    }

    TMDIChild* Slave(int i) const { return slaves.GetData(static_cast<std::uint32_t>(i)); }
    TVarixPort* Port(int slave, PI index) const { return Slave(slave)->Frame(0)->Port(index); }

    TestServices services{false};
    QMdiArea area;
    TDynamicList<TMDIChild> slaves{"Slaves"};
    TVarixPortList digitalInputs{"DI"}, analogInputs{"AI"}, inputs{"IN"}, digitalOutputs{"DO"};
    TActionEditorLogic logic;
};

// ---------------------------------------------------------------- selectors

// A selector applied to a complete record (a digital input of the first
// slave switching its output): the codes left, whether the event slave is
// the second slave, and which port IDs stay.
struct SelectCase {
    const char* name;
    std::function<void(TActionEditorLogic&)> select;
    std::uint8_t trigger, timeType, action;
    bool eventSlaveIsSlave1, eventPortSet, actionPortSet;
};

void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class EditorSelect : public EditorFixture, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(EditorSelect, ChangesTheRecordAsTheSelectorSays)
{
    // A complete record first: a digital input item switching an output.
    logic.Data.EventTriggerType = 4;
    logic.Data.ActionTimeType = 2;
    logic.Data.ActionType = 1;
    logic.Data.EventPortID = Port(0, PI::DI1)->ID;
    logic.Data.EventSlaveID = Slave(0)->SlaveId;
    logic.Data.ActionPortID = Port(0, PI::DO2)->ID;
    logic.Data.ActionSlaveID = Slave(0)->SlaveId;
    const SelectCase& c = GetParam();
    c.select(logic);
    EXPECT_EQ(logic.Data.EventTriggerType, c.trigger);
    EXPECT_EQ(logic.Data.ActionTimeType, c.timeType);
    EXPECT_EQ(logic.Data.ActionType, c.action);
    if (!c.eventPortSet) {
        EXPECT_EQ(logic.Data.EventSlaveID, c.eventSlaveIsSlave1 ? Slave(1)->SlaveId : std::string());
    }
    EXPECT_EQ(!logic.Data.EventPortID.empty(), c.eventPortSet);
    EXPECT_EQ(!logic.Data.ActionPortID.empty(), c.actionPortSet);
    if (c.eventPortSet) {
        EXPECT_EQ(logic.Data.EventSlaveID, logic.Data.EventPortID.substr(0, 8));
    }
    if (c.actionPortSet) {
        EXPECT_EQ(logic.Data.ActionSlaveID, logic.Data.ActionPortID.substr(0, 8));
    }
    if (!c.actionPortSet) {
        EXPECT_TRUE(logic.Data.ActionSlaveID.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, EditorSelect,
    ::testing::Values(
        SelectCase{"OtherTriggerClearsTimeTypeActionAndIds", [](auto& l) { l.SelectEventTriggerType(1); }, 2, 0, 0,
                   false, false, false},
        SelectCase{"TimeTypeClearsActionAndIds", [](auto& l) { l.SelectActionTimeType(1); }, 4, 2, 0, false, false,
                   false},
        SelectCase{"SlaveChoiceKeepsOnlyTheEventSlave", [](auto& l) { l.SelectSlave(1); }, 4, 2, 0, true, false,
                   false},
        SelectCase{"NoSlaveEmptiesTheEventSlave", [](auto& l) { l.SelectSlave(-1); }, 4, 2, 0, false, false, false},
        SelectCase{"ActionTypeKeepsThePorts", [](auto& l) { l.SelectActionType(2); }, 4, 2, 3, false, true, true},
        SelectCase{"NoneSelectedAsActionMeansCodeZero", [](auto& l) { l.SelectActionType(-1); }, 4, 2, 0, false, true,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

struct PortSelectCase {
    const char* name;
    int which;  // 0 digital input, 1 analog input, 2 digital output
    int index;
    int slave;  // whose port it is; -1 for none
};

void PrintTo(const PortSelectCase& c, std::ostream* os) { *os << c.name; }

class EditorPortSelect : public EditorFixture, public ::testing::WithParamInterface<PortSelectCase> {};

TEST_P(EditorPortSelect, TakesThePortAndItsSlave)
{
    const PortSelectCase& c = GetParam();
    logic.Data.EventSlaveID = logic.Data.ActionSlaveID = "STALE___";
    TVarixPortList* lists[] = {&digitalInputs, &analogInputs, &digitalOutputs};
    const TVarixPort* port = c.index >= 0 ? lists[c.which]->GetData(static_cast<std::uint32_t>(c.index)) : nullptr;
    if (c.which == 0) logic.SelectDigitalInputPort(c.index);
    if (c.which == 1) logic.SelectAnalogInputPort(c.index);
    if (c.which == 2) logic.SelectDigitalOutputPort(c.index);
    const std::string& portId = c.which == 2 ? logic.Data.ActionPortID : logic.Data.EventPortID;
    const std::string& slaveId = c.which == 2 ? logic.Data.ActionSlaveID : logic.Data.EventSlaveID;
    EXPECT_EQ(portId, port ? port->ID : std::string());
    EXPECT_EQ(slaveId, c.slave >= 0 ? Slave(c.slave)->SlaveId : std::string());
}

// A device of type 1 has four digital inputs and outputs and two analog
// inputs: the lists hold the first slave's ports, then the second's.
INSTANTIATE_TEST_SUITE_P(Ports, EditorPortSelect,
                         ::testing::Values(PortSelectCase{"DigitalInputOfFirstSlave", 0, 2, 0},
                                           PortSelectCase{"DigitalInputOfSecondSlave", 0, 6, 1},
                                           PortSelectCase{"NoDigitalInput", 0, -1, -1},
                                           PortSelectCase{"AnalogInputOfSecondSlave", 1, 3, 1},
                                           PortSelectCase{"NoAnalogInput", 1, -1, -1},
                                           PortSelectCase{"DigitalOutputOfSecondSlave", 2, 7, 1},
                                           PortSelectCase{"NoDigitalOutput", 2, -1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- controls

struct ViewCase {
    const char* name;
    std::uint8_t trigger, timeType, action;
    bool withEventPort;  // the first digital (types 4, 5) or analog input
    bool withSlave;      // the first slave as event slave
    // expected
    bool time, slave, digitalInput, analogInput, actionType, digitalOutput, programName;
    int width;
    const char* caption;
    const char* placeholders;  // 7 flags, '1' enabled
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class EditorView : public EditorFixture, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(EditorView, ControlsFollowTheRecord)
{
    const ViewCase& c = GetParam();
    logic.ActionTimeCaption = "07:30:00";
    logic.Data.EventTriggerType = c.trigger;
    logic.Data.ActionTimeType = c.timeType;
    logic.Data.ActionType = c.action;
    logic.Data.ProgramName = "/bin/true";
    if (c.withSlave) logic.Data.EventSlaveID = Slave(0)->SlaveId;
    if (c.withEventPort) {
        const TVarixPort* port = c.trigger >= 6 ? Port(0, PI::AI2) : Port(0, PI::DI2);
        logic.Data.EventPortID = port->ID;
        logic.Data.EventSlaveID = port->GetSlaveID();
    }
    const TActionEditorView v = logic.UpdateControls();
    EXPECT_EQ(v.EventTriggerTypeIndex, c.trigger - 1);
    EXPECT_EQ(v.ActionTimeTypeIndex, c.timeType - 1);
    EXPECT_EQ(v.ActionTypeIndex, c.action - 1);
    EXPECT_EQ(v.ActionTimeEnabled, c.time);
    EXPECT_EQ(v.SlaveEnabled, c.slave);
    EXPECT_EQ(v.DigitalInputPortEnabled, c.digitalInput);
    EXPECT_EQ(v.AnalogInputPortEnabled, c.analogInput);
    EXPECT_EQ(v.ActionTypeEnabled, c.actionType);
    EXPECT_EQ(v.DigitalOutputPortEnabled, c.digitalOutput);
    EXPECT_EQ(v.ProgramNameEnabled, c.programName);
    EXPECT_EQ(logic.Data.ProgramName, c.programName ? "/bin/true" : "Browse program...");
    EXPECT_EQ(v.ProgramVisible, c.action == 4);
    EXPECT_EQ(v.EMailVisible, c.action == 5);
    EXPECT_EQ(v.PopupVisible, c.action == 6);
    EXPECT_EQ(v.Width, c.width);
    EXPECT_EQ(v.ActionTimeCaption, c.caption);
    std::string flags;
    for (bool f : v.PlaceholderEnabled) flags += f ? '1' : '0';
    EXPECT_EQ(flags, c.placeholders);
    // The selections name the chosen slave and port.
    EXPECT_EQ(v.SlaveIndex, c.slave && c.withSlave ? 0 : -1);
    if (c.digitalInput && c.withEventPort) {
        EXPECT_EQ(v.DigitalInputPortIndex, 1);
    }
    if (c.analogInput && c.withEventPort) {
        EXPECT_EQ(v.AnalogInputPortIndex, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    States, EditorView,
    ::testing::Values(
        //       name                       trg tt act port  slave  time   slave  di     ai     act    do     prog
        ViewCase{"NewRecord", 0, 0, 0, false, false, false, false, false, false, false, false, true, 297, "HH:MM:SS",
                 "0110000"},
        ViewCase{"TimeWithoutTimeType", 1, 0, 0, false, false, true, false, false, false, false, false, true, 297,
                 "HH:MM:SS", "0110000"},
        ViewCase{"DailyTimeOffersActions", 1, 2, 1, false, false, true, false, false, false, true, true, true, 297,
                 "07:30:00", "0110000"},
        ViewCase{"SlaveAlarmWithSlave", 2, 0, 6, false, true, false, true, false, false, true, false, true, 830,
                 "HH:MM:SS", "1110010"},
        ViewCase{"SlaveAlarmWithoutSlave", 3, 0, 0, false, false, false, true, false, false, false, false, true, 297,
                 "HH:MM:SS", "1110010"},
        ViewCase{"DigitalInputWithPortOffersOutputs", 4, 0, 0, true, false, false, false, true, false, true, true,
                 true, 297, "HH:MM:SS", "1111100"},
        ViewCase{"DigitalInputWithoutPort", 5, 0, 0, false, false, false, false, true, false, false, false, true, 297,
                 "HH:MM:SS", "1111100"},
        ViewCase{"AnalogAlarmWithProgram", 8, 0, 4, true, false, false, false, false, true, true, false, true, 830,
                 "HH:MM:SS", "1111100"},
        ViewCase{"EMailDisablesProgramName", 9, 0, 5, true, false, false, false, false, true, true, false, false, 830,
                 "HH:MM:SS", "1111100"},
        ViewCase{"OutputStateAction", 13, 0, 3, true, false, false, false, false, true, true, true, true, 297,
                 "HH:MM:SS", "1111100"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- check

struct CheckCase {
    const char* name;
    std::function<void(TActionEditorLogic&, EditorFixture&)> fill;
    const char* error;  // empty: valid
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class EditorCheck : public EditorFixture, public ::testing::WithParamInterface<CheckCase> {
public:
    using EditorFixture::Port;
    using EditorFixture::Slave;
    testsupport::TestDirectory folder{"action_editor"};
    std::string directory = folder.Path().string();
};

TEST_P(EditorCheck, FirstFailingCheckGivesItsText)
{
    GetParam().fill(logic, *this);
    EXPECT_EQ(logic.ValidateInput(), GetParam().error);
    EXPECT_EQ(logic.Valid, std::string(GetParam().error).empty());
}

void TimeItem(TActionEditorLogic& l, std::uint8_t action)
{
    l.Data.EventTriggerType = 1;
    l.Data.ActionTimeType = 2;
    l.ActionTimeCaption = "08:15:00";
    l.Data.ActionType = action;
}

INSTANTIATE_TEST_SUITE_P(
    Checks, EditorCheck,
    ::testing::Values(
        CheckCase{"NoTrigger", [](auto&, auto&) {}, "Invalid event trigger type!"},
        CheckCase{"TimeWithoutTimeType",
                  [](auto& l, auto&) {
                      TimeItem(l, 6);
                      l.Data.ActionTimeType = 0;
                  },
                  "Invalid time type!"},
        CheckCase{"TimeNotPicked",
                  [](auto& l, auto&) {
                      TimeItem(l, 6);
                      l.ActionTimeCaption = "HH:MM:SS";
                  },
                  "Invalid time!"},
        CheckCase{"TimeWithoutAction", [](auto& l, auto&) { TimeItem(l, 0); }, "Invalid action!"},
        CheckCase{"PopupWithEmptyText", [](auto& l, auto&) { TimeItem(l, 6); }, ""},
        CheckCase{"SlaveNotOpen",
                  [](auto& l, auto&) {
                      l.Data.EventTriggerType = 2;
                      l.Data.EventSlaveID = "A1B2FFFF";
                      l.Data.ActionType = 6;
                  },
                  "Invalid slave!"},
        CheckCase{"SlaveAlarmWithoutAction",
                  [](auto& l, auto& f) {
                      l.Data.EventTriggerType = 3;
                      l.Data.EventSlaveID = static_cast<EditorCheck&>(f).Slave(1)->SlaveId;
                  },
                  "Invalid action!"},
        CheckCase{"InputWithoutPort",
                  [](auto& l, auto&) {
                      l.Data.EventTriggerType = 4;
                      l.Data.ActionType = 1;
                  },
                  "Invalid digital input port!"},
        CheckCase{"AnalogAlarmWithoutPortOrAction", [](auto& l, auto&) { l.Data.EventTriggerType = 11; }, ""},
        // Choices whose slave window is no longer listed.
        CheckCase{"InputPortGone",
                  [](auto& l, auto&) {
                      l.Data.EventTriggerType = 4;
                      l.Data.EventPortID = "A1B2FFFF-1DI1";
                      l.Data.ActionType = 6;
                  },
                  "Invalid digital input port!"},
        CheckCase{"AnalogPortGone",
                  [](auto& l, auto&) {
                      l.Data.EventTriggerType = 6;
                      l.Data.EventPortID = "A1B2FFFF-1AI1";
                  },
                  "Invalid slave!"},
        CheckCase{"OutputPortGone",
                  [](auto& l, auto&) {
                      TimeItem(l, 1);
                      l.Data.ActionPortID = "A1B2FFFF-1DO1";
                  },
                  "Invalid digital output port!"},
        CheckCase{"OutputPortListed",
                  [](auto& l, auto& f) {
                      TimeItem(l, 1);
                      l.Data.ActionPortID = static_cast<EditorCheck&>(f).Port(1, PI::DO2)->ID;
                  },
                  ""},
        CheckCase{"OutputWithoutPort", [](auto& l, auto&) { TimeItem(l, 2); }, "Invalid digital output port!"},
        CheckCase{"ProgramIsAFolder",
                  [](auto& l, auto& f) {
                      TimeItem(l, 4);
                      l.Data.ProgramName = static_cast<EditorCheck&>(f).directory;
                  },
                  "Invalid program name!"},
        CheckCase{"ProgramMissing",
                  [](auto& l, auto& f) {
                      TimeItem(l, 4);
                      l.Data.ProgramName = static_cast<EditorCheck&>(f).directory + "/none";
                  },
                  "Invalid program name!"},
        CheckCase{"BareNameFoundThroughPath",
                  [](auto& l, auto&) {
                      TimeItem(l, 4);
                      l.Data.ProgramName = "sh";
                  },
                  ""},
        CheckCase{"ProgramExists",
                  [](auto& l, auto& f) {
                      TimeItem(l, 4);
                      l.Data.ProgramName = static_cast<EditorCheck&>(f).directory + "/run.sh";
                      std::ofstream(l.Data.ProgramName) << "#!/bin/sh\n";
                  },
                  ""},
        CheckCase{"EMailWithoutSubject",
                  [](auto& l, auto&) {
                      TimeItem(l, 5);
                      l.Data.EMailMessage = "m";
                      l.Data.EMailReceiverAddress = "r@x";
                  },
                  "Invalid email subject!"},
        CheckCase{"EMailWithoutMessage",
                  [](auto& l, auto&) {
                      TimeItem(l, 5);
                      l.Data.EMailSubject = "s";
                      l.Data.EMailReceiverAddress = "r@x";
                  },
                  "Invalid email message!"},
        CheckCase{"EMailWithoutReceiver",
                  [](auto& l, auto&) {
                      TimeItem(l, 5);
                      l.Data.EMailSubject = "s";
                      l.Data.EMailMessage = "m";
                  },
                  "Invalid email receiver address!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditorFixture, ReadableTimeCaptionIsTakenIntoTheRecord)
{
    TimeItem(logic, 0);
    logic.ActionTimeCaption = "21:05:09";
    EXPECT_EQ(logic.ValidateInput(), "Invalid action!");
    EXPECT_EQ(logic.Data.ActionTime.strGetTimeString(), "21:05:09");
}

// ---------------------------------------------------------------- placeholders

struct InsertCase {
    const char* name;
    std::uint8_t action;
    int caret;
    const char* parameters;  // expected program parameters
    const char* message;     // expected e-mail message
    int newCaret;
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.name; }

class EditorInsert : public ::testing::TestWithParam<InsertCase> {};

TEST_P(EditorInsert, GoesIntoTheTextOfTheAction)
{
    const InsertCase& c = GetParam();
    TActionEditorLogic logic;
    logic.Data.ActionType = c.action;
    logic.Data.ProgramParameters = "abcdef";
    logic.Data.EMailMessage = "ghijkl";
    logic.Data.PopupMessageText = "mnopqr";
    EXPECT_EQ(logic.InsertPlaceholder("$Time", c.caret), c.newCaret);
    EXPECT_EQ(logic.Data.ProgramParameters, c.parameters);
    EXPECT_EQ(logic.Data.EMailMessage, c.message);
    EXPECT_EQ(logic.Data.PopupMessageText, "mnopqr");
}

INSTANTIATE_TEST_SUITE_P(
    Placeholders, EditorInsert,
    ::testing::Values(InsertCase{"EMailAtCaret", 5, 3, "abcdef", "ghi$Timejkl", 8},
                      InsertCase{"EMailAtStart", 5, 0, "abcdef", "$Timeghijkl", 5},
                      InsertCase{"EMailCaretPastEndClamped", 5, 40, "abcdef", "ghijkl$Time", 11},
                      InsertCase{"ProgramParameters", 4, 6, "abcdef$Time", "ghijkl", 11},
                      InsertCase{"PopupTakesNone", 6, 3, "abcdef", "ghijkl", -1},
                      InsertCase{"OutputTakesNone", 1, 3, "abcdef", "ghijkl", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the dialog

class EditorFormFixture : public EditorFixture {
protected:
    EditorFormFixture()
    {
        testsupport::Dialogs().Clear();
        form.Logic.SlaveList = &slaves;
        form.Logic.DigitalInputPorts = &digitalInputs;
        form.Logic.AnalogInputPorts = &analogInputs;
        form.Logic.InputPorts = &inputs;
        form.Logic.DigitalOutputPorts = &digitalOutputs;
        form.SelectTime = [](TTimeValue& time) {
            time.vSetFromString("06:45:00");
            return true;
        };
    }

    static void Choose(QComboBox* box, int index, void (TActionEditorForm::*handler)(), TActionEditorForm* f)
    {
        box->setCurrentIndex(index);
        (f->*handler)();
    }

    TActionEditorForm form;
};

TEST_F(EditorFormFixture, OkAfterARefusedOkWritesTheItemBack)
{
    TActionItem item;
    item.ID = "1A2B";
    item.HighlightCounter = 2;
    bool refusedStayedOpen = false;
    testsupport::ModalDriver<TActionEditorForm> driver([&](TActionEditorForm* f) {
        EXPECT_EQ(f->width(), 297);
        EXPECT_EQ(f->ActionTimeButton()->text(), "HH:MM:SS");
        Choose(f->EventTriggerTypeSelect(), 0, &TActionEditorForm::EventTriggerTypeSelectClick, f);
        Choose(f->ActionTimeTypeSelect(), 0, &TActionEditorForm::ActionTimeTypeSelectClick, f);
        Choose(f->ActionTypeSelect(), 4, &TActionEditorForm::ActionTypeSelectClick, f);
        EXPECT_EQ(f->width(), 830);
        f->EMailSubjectEdit()->setText("Alarm");
        f->EMailMessageMemo()->setPlainText("at ");
        f->EMailReceiverAddressEdit()->setText("op@example.org");
        // No time picked yet: refused, the dialog stays.
        f->OkButton()->click();
        refusedStayedOpen = f->isVisible();
        f->ActionTimeButton()->click();
        EXPECT_EQ(f->ActionTimeButton()->text(), "06:45:00");
        QTextCursor cursor = f->EMailMessageMemo()->textCursor();
        cursor.setPosition(3);
        f->EMailMessageMemo()->setTextCursor(cursor);
        f->LabelDblClicked(f->PlaceholderLabel(2));
        EXPECT_EQ(f->EMailMessageMemo()->textCursor().position(), 8);
        f->OkButton()->click();
    });
    EXPECT_TRUE(form.EditActionItem(&item));
    EXPECT_TRUE(refusedStayedOpen);
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Invalid time!"});
    EXPECT_EQ(item.EventTriggerType, 1);
    EXPECT_EQ(item.ActionTimeType, 1);
    EXPECT_EQ(item.ActionType, 5);
    EXPECT_EQ(item.strGetActionTimeText(), "06:45:00");
    EXPECT_EQ(item.EMailSubject, "Alarm");
    EXPECT_EQ(item.EMailMessage, "at $Time");
    EXPECT_EQ(item.EMailReceiverAddress, "op@example.org");
    EXPECT_EQ(item.ProgramName, "Browse program...");
    // Not the editor's fields.
    EXPECT_EQ(item.ID, "1A2B");
    EXPECT_EQ(item.HighlightCounter, 2u);
}

TEST_F(EditorFormFixture, CancelLeavesTheItemAndShowsItsValuesFirst)
{
    TActionItem item;
    item.EventTriggerType = 4;
    item.ActionType = 1;
    item.SetEventPort(Port(1, PI::DI3));
    item.SetActionPort(Port(0, PI::DO1));
    const TActionItemData before = item;
    testsupport::ModalDriver<TActionEditorForm> driver([&](TActionEditorForm* f) {
        EXPECT_EQ(TActionEditorForm::SelectorText(f->EventTriggerTypeSelect()),
                  "Digital input port state changed to UP");
        EXPECT_EQ(f->DigitalInputPortSelect()->currentIndex(), digitalInputs.FindItemIndex(Port(1, PI::DI3)->ID));
        EXPECT_EQ(f->DigitalOutputPortSelect()->currentIndex(), 0);
        EXPECT_EQ(TActionEditorForm::SelectorText(f->SlaveSelect()), "Select slave...");
        EXPECT_FALSE(f->SlaveSelect()->isEnabled());
        Choose(f->EventTriggerTypeSelect(), 1, &TActionEditorForm::EventTriggerTypeSelectClick, f);
        EXPECT_EQ(TActionEditorForm::SelectorText(f->DigitalOutputPortSelect()), "Select Port...");
        f->CancelButton()->click();
    });
    EXPECT_FALSE(form.EditActionItem(&item));
    EXPECT_EQ(item.EventTriggerType, before.EventTriggerType);
    EXPECT_EQ(item.EventPortID, before.EventPortID);
    EXPECT_EQ(item.ActionPortID, before.ActionPortID);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

TEST_F(EditorFormFixture, DoubleClickOutsideProgramAndEMailChangesNothing)
{
    form.FillSelectors();
    form.Logic.Data.ActionType = 6;
    form.Logic.Data.PopupMessageText = "abcdef";
    form.UpdateControls();
    form.LabelDblClicked(form.PlaceholderLabel(2));
    EXPECT_EQ(form.Logic.Data.PopupMessageText, "abcdef");
    EXPECT_EQ(form.PopUpMessageTextMemo()->toPlainText(), "abcdef");
}

// Tab in the program's, the mail's or the pop-up's text moves on to the
// next control instead of typing a TAB that keeps the focus there.
TEST_F(EditorFormFixture, TabInTheTextsMovesOnWithoutTypingATab)
{
    form.FillSelectors();
    form.Logic.Data.ActionType = 5;
    form.UpdateControls();
    for (QPlainTextEdit* memo : {form.ProgramParametersMemo(), form.EMailMessageMemo(), form.PopUpMessageTextMemo()}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        memo->setPlainText("x");
        memo->moveCursor(QTextCursor::End);
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(memo, &tab);
        EXPECT_EQ(memo->toPlainText(), "x");
    }
}

TEST_F(EditorFormFixture, PictureOfTheEMailAction)
{
    TActionItem item;
    item.EventTriggerType = 2;
    item.ActionType = 5;
    item.SetEventSlave(Slave(1));
    item.EMailSubject = "No response";
    item.EMailMessage = "$SlaveName: $SlaveAlarmType\nat $Date $Time";
    item.EMailReceiverAddress = "operator@example.org";
    form.FillSelectors();
    form.Logic.Load(item);
    form.UpdateControls();
    form.show();
    EXPECT_EQ(form.width(), 830);
    EXPECT_EQ(TActionEditorForm::SelectorText(form.SlaveSelect()), Slave(1)->SlaveName);
    const QImage picture = platform::WidgetPicture(form);
    const std::string path = testsupport::ArtefactDirectory() + "/action_editor.png";
    EXPECT_TRUE(picture.save(platform::FromBytes(path)));
    form.hide();
}

}  // namespace
