// The action list inside the station: started at the main window's first
// show and stopped by its close, shown from the Window menu, its port lists
// following the slave windows, a closing slave window taking its actions
// along, the actions kept in the workspace and running after a load, and
// its e-mails handed to the e-mail window.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <string>

#include "alarms/Form_ActionEditor.h"
#include "alarms/Form_ActionListView.h"
#include "alarms/Form_SendEMail.h"
#include "mainwindow/StationTestSupport.h"
#include "platform/Text.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"

using PI = TSlaveFrameModel::PortIndex;
using namespace std::chrono_literals;

namespace {

class ActionListStationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        stationtest::StartStation(directory.Path().string());
        main = MainForm;
        ASSERT_TRUE(main && main->WasShown());
        ASSERT_TRUE(ActionListViewForm);
    }
    void TearDown() override { DestroyApplicationForms(); }

    // An item from one slave's input to another's output, as Create leaves it.
    TActionItem* AddSwitch(TMDIChild* from, TMDIChild* to)
    {
        auto* item = new TActionItem;
        item->EventTriggerType = 4;
        item->ActionType = 1;
        item->EventPortID = from->Frame(0)->Port(PI::DI1)->ID;
        item->EventSlaveID = from->SlaveId;
        item->ActionPortID = to->Frame(0)->Port(PI::DO1)->ID;
        item->ActionSlaveID = to->SlaveId;
        ActionListViewForm->LinkActionItem(item);
        item->ID = ActionListViewForm->ActionList.ActionItems.Add(item);
        ActionListViewForm->SetAllAutomatedFlags();
        return item;
    }

    std::uint32_t Count() const { return ActionListViewForm->ActionList.ActionItems.GetCount(); }

    testsupport::TestDirectory directory{"action_station"};
    TMainForm* main = nullptr;
};

// The list runs from the main window's first show until its close; its timer
// ticks only while there is work: items, or the window shown (its clock).
TEST_F(ActionListStationTest, RunsFromTheFirstShowUntilTheClose)
{
    QTimer& timer = ActionListViewForm->ActionList.UpdateTimer;
    EXPECT_TRUE(ActionListViewForm->IsRunning());
    EXPECT_FALSE(timer.isActive()) << "no item, window hidden";
    const std::uint64_t ticks = ActionListViewForm->ActionList.TickCount;
    testsupport::ProcessEventsFor(1200ms);
    EXPECT_EQ(ActionListViewForm->ActionList.TickCount, ticks);

    QAction* item = main->MenuAction("MenuItem36");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(ActionListViewForm->isVisible());
    EXPECT_EQ(ActionListViewForm->windowTitle(), "Action List");
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(testsupport::WaitFor([&] { return ActionListViewForm->ActionList.TickCount > ticks; }, 30s));
    ActionListViewForm->hide();
    EXPECT_FALSE(timer.isActive());

    // An item makes work for the hidden window's list; its deletion ends it.
    TMDIChild* a = main->CreateSlave(1);
    TMDIChild* b = main->CreateSlave(1);
    ASSERT_TRUE(a && b);
    TActionItem* added = AddSwitch(a, b);
    EXPECT_TRUE(timer.isActive());
    const std::uint64_t before = ActionListViewForm->ActionList.TickCount;
    EXPECT_TRUE(testsupport::WaitFor([&] { return ActionListViewForm->ActionList.TickCount > before; }));
    ActionListViewForm->ActionList.DeleteItem(added);
    EXPECT_FALSE(timer.isActive());

    ActionListViewForm->show();
    main->close();
    EXPECT_FALSE(ActionListViewForm->IsRunning());
    EXPECT_FALSE(ActionListViewForm->ActionList.UpdateTimer.isActive());
}

TEST_F(ActionListStationTest, FollowsTheSlaveWindows)
{
    TMDIChild* a = main->CreateSlave(1);
    EXPECT_GE(ActionListViewForm->DigitalOutputPorts.FindItemIndex(a->Frame(0)->Port(PI::DO1)->ID), 0);
    TMDIChild* b = main->CreateSlave(1);
    EXPECT_GE(ActionListViewForm->DigitalOutputPorts.FindItemIndex(b->Frame(0)->Port(PI::DO1)->ID), 0);
    AddSwitch(a, b);
    TActionItem* kept = AddSwitch(a, a);
    const std::string goneId = b->Frame(0)->Port(PI::DO1)->ID;

    // Closing b takes its action along and its ports out of the lists.
    testsupport::Dialogs().QueueAnswer(true);  // "Are you sure you want to close slave?"
    TMainForm::OuterWindow(b)->close();
    ASSERT_EQ(main->SlaveList->GetCount(), 1u);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(ActionListViewForm->ActionList.ActionItems.GetData(0), kept);
    EXPECT_LT(ActionListViewForm->DigitalOutputPorts.FindItemIndex(goneId), 0);
    EXPECT_TRUE(a->Frame(0)->Port(PI::DI1)->Automated);
}

// The editor open while a slave window closes (a peer's mirror, say): its
// lists follow, the choices made stay on their slave's ports, a choice made
// afterwards lands on the port shown, and a choice whose slave went is
// refused with the editor's message.
class EditorAcrossClosing : public ActionListStationTest {
protected:
    static int IndexOf(QComboBox* box, const TVarixPort* port)
    {
        return box->findText(platform::FromBytes(port->GetFullName()));
    }
    // Digital input item on c's DI2 switching c's DO3.
    static void ChooseOn(TActionEditorForm* f, TMDIChild* c)
    {
        f->EventTriggerTypeSelect()->setCurrentIndex(3);
        f->EventTriggerTypeSelectClick();
        f->DigitalInputPortSelect()->setCurrentIndex(IndexOf(f->DigitalInputPortSelect(), c->Frame(0)->Port(PI::DI2)));
        f->DigitalInputPortSelectClick();
        f->ActionTypeSelect()->setCurrentIndex(0);
        f->ActionTypeSelectClick();
        f->DigitalOutputPortSelect()->setCurrentIndex(
            IndexOf(f->DigitalOutputPortSelect(), c->Frame(0)->Port(PI::DO3)));
        f->DigitalOutputPortSelectClick();
    }
    void Close(TMDIChild* child)
    {
        testsupport::Dialogs().QueueAnswer(true);  // "Are you sure you want to close slave?"
        TMainForm::OuterWindow(child)->close();
    }
};

TEST_F(EditorAcrossClosing, ChoicesStayOnTheirSlave)
{
    TMDIChild* a = main->CreateSlave(1);
    main->CreateSlave(1);
    TMDIChild* c = main->CreateSlave(1);
    testsupport::ModalDriver<TActionEditorForm> driver([&](TActionEditorForm* f) {
        ChooseOn(f, c);
        const std::size_t before = static_cast<std::size_t>(f->DigitalOutputPortSelect()->count());
        Close(a);
        EXPECT_LT(static_cast<std::size_t>(f->DigitalOutputPortSelect()->count()), before);
        EXPECT_EQ(TActionEditorForm::SelectorText(f->DigitalInputPortSelect()), c->Frame(0)->Port(PI::DI2)->GetFullName());
        EXPECT_EQ(TActionEditorForm::SelectorText(f->DigitalOutputPortSelect()), c->Frame(0)->Port(PI::DO3)->GetFullName());
        f->DigitalOutputPortSelect()->setCurrentIndex(IndexOf(f->DigitalOutputPortSelect(), c->Frame(0)->Port(PI::DO4)));
        f->DigitalOutputPortSelectClick();
        f->OkButton()->click();
    });
    ActionListViewForm->CreateButtonClick();
    EXPECT_TRUE(driver.Acted());
    ASSERT_EQ(Count(), 1u);
    const TActionItem* item = ActionListViewForm->ActionList.ActionItems.GetData(0);
    EXPECT_EQ(item->EventPort, c->Frame(0)->Port(PI::DI2));
    EXPECT_EQ(item->ActionPort, c->Frame(0)->Port(PI::DO4));
    EXPECT_EQ(item->ActionSlave, c);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

TEST_F(EditorAcrossClosing, ChoiceWhoseSlaveWentIsRefused)
{
    main->CreateSlave(1);
    TMDIChild* c = main->CreateSlave(1);
    bool stayedOpen = false;
    testsupport::ModalDriver<TActionEditorForm> driver([&](TActionEditorForm* f) {
        ChooseOn(f, c);
        Close(c);
        EXPECT_EQ(f->DigitalInputPortSelect()->currentIndex(), -1);
        f->OkButton()->click();
        stayedOpen = f->isVisible();
        f->CancelButton()->click();
    });
    ActionListViewForm->CreateButtonClick();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Invalid digital input port!"});
    EXPECT_EQ(Count(), 0u);
}

TEST_F(ActionListStationTest, ActionsComeBackWithTheWorkspace)
{
    TMDIChild* a = main->CreateSlave(1);
    TMDIChild* b = main->CreateSlave(1);
    const std::string id = AddSwitch(a, b)->ID;
    const std::string workspace = directory.File("actions.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));

    // The menu load closes the slave windows (and their actions), then reads
    // the workspace: the actions are bound to the new windows and run.
    testsupport::Dialogs().QueueAnswer(true);
    main->OpenWorkspaceDialog = [&] { return workspace; };
    main->MenuAction("MenuItem16")->trigger();
    ASSERT_EQ(main->SlaveList->GetCount(), 2u);
    ASSERT_EQ(Count(), 1u);
    const TActionItem* item = ActionListViewForm->ActionList.ActionItems.GetData(0);
    EXPECT_EQ(item->ID, id);
    TMDIChild* from = main->SlaveList->GetData(0);
    TMDIChild* to = main->SlaveList->GetData(1);
    EXPECT_EQ(item->EventSlave, from);
    EXPECT_EQ(item->EventPort, from->Frame(0)->Port(PI::DI1));
    EXPECT_EQ(item->ActionPort, to->Frame(0)->Port(PI::DO1));
    EXPECT_TRUE(to->Frame(0)->Port(PI::DO1)->Automated);
    EXPECT_TRUE(ActionListViewForm->IsRunning());
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

TEST_F(ActionListStationTest, EMailsGoToTheEMailWindow)
{
    ASSERT_TRUE(ActionListViewForm->ActionList.SendEMail);
    EXPECT_FALSE(SendEMailForm->bIsSending());
    ActionListViewForm->ActionList.SendEMail("op@example.org", "subject", "message");
    EXPECT_TRUE(SendEMailForm->bIsSending());
}

}  // namespace
