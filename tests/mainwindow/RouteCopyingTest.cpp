// Routes as the operator uses them in the running station: two slaves on
// one pseudo-terminal with the simulated slave, a route drawn in the route
// list editor, the values copied when the source slave answers, and the
// routes and the editor kept in a workspace.
#include <gtest/gtest.h>

#include <QComboBox>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/SlaveFrame.h"
#include "app/SlaveTestSupport.h"
#include "app/VarixRoute.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "platform/WidgetPicture.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "mainwindow/StationTestSupport.h"
#include "support/Wait.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_VarixRouteList.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

class RouteCopyingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        line.AddSlave(1, 1);
        line.AddSlave(2, 1);
        Start();
    }
    void TearDown() override { DestroyApplicationForms(); }

    void Start()
    {
        stationtest::StartStationOnLine(directory.Path().string(), line.DevicePath());
        main = MainForm;
        ASSERT_TRUE(main->WasShown());
        ASSERT_TRUE(stationtest::OpenComPort1(main));
    }
    static bool Idle(TMDIChild* child) { return slavetest::IsIdle(child); }
    std::vector<std::string> Frames(int address, const std::string& mnemonic) const
    {
        std::vector<std::string> texts;
        for (const sim::ReceivedFrame& f : line.Frames())
            if (f.slaveAddress == address && f.mnemonic == mnemonic) texts.push_back(f.text);
        return texts;
    }
    bool SetsSettleAt(int address, std::size_t count, TMDIChild* a, TMDIChild* b)
    {
        return slavetest::SetsSettleAt(line, address, count, {a, b});
    }
    // The operator draws a route in the editor.
    void DrawRoute(TVarixPort* source, TVarixPort* target)
    {
        TRouteListEditor* editor = RouteListEditor;
        editor->AddNewRouteButtonClick();
        ASSERT_TRUE(editor->Choosing());
        editor->SourcePortList()->setCurrentIndex(FindItemIndex(editor->SourcePorts, source->ID));
        editor->TargetPortList()->setCurrentIndex(FindItemIndex(editor->TargetPorts, target->ID));
        editor->OkButtonClick();
        ASSERT_FALSE(editor->Choosing());
    }
    // Slave 1 answers a read with these inputs.
    void Poll(TMDIChild* source, const std::string& inputs)
    {
        line.SetInputData(1, 0, inputs);
        const std::uint64_t before = source->Poller.AnswersProcessed;
        source->ManualUpdateButtonClick();
        ASSERT_TRUE(WaitFor([&] { return source->Poller.AnswersProcessed > before && Idle(source); }, 30s));
    }

    sim::SimSlave line;
    testsupport::TestDirectory directory{"routecopying"};
    TMainForm* main = nullptr;
};

TEST_F(RouteCopyingTest, DigitalInputOfOneSlaveDrivesTheOutputOfAnother)
{
    TMDIChild* one = main->CreateSlave(1);
    TMDIChild* two = main->CreateSlave(1);
    ASSERT_TRUE(one && two);
    ASSERT_EQ(two->Poller.SlaveAddress, 2u);
    main->MenuAction("MenuItem33")->trigger();
    EXPECT_TRUE(RouteListEditor->isVisible());
    EXPECT_EQ(RouteListEditor->windowTitle().toStdString(), "Route List Editor");

    TVarixPort* source = one->Frame(0)->Port(PI::DI1);
    TVarixPort* target = two->Frame(0)->Port(PI::DO1);
    DrawRoute(source, target);
    ASSERT_EQ(main->RouteList->GetCount(), 1u);
    EXPECT_TRUE(source->Routed);
    EXPECT_TRUE(target->Routed);
    EXPECT_EQ(target->RouteText, "Varix 100 1->Digital Input 1");
    // The new route's first copy goes out at once.
    ASSERT_TRUE(SetsSettleAt(2, 1, one, two));

    Poll(one, "1000000");
    ASSERT_TRUE(SetsSettleAt(2, 2, one, two));
    EXPECT_EQ(Frames(2, "SET").back(), "0200FFF0ASET10000000E4D");
    EXPECT_EQ(target->Value, 1u);
    // The same answer again changes nothing and sends nothing.
    Poll(one, "1000000");
    EXPECT_TRUE(SetsSettleAt(2, 2, one, two));
    EXPECT_TRUE(Frames(1, "SET").empty());

    const QImage picture = platform::WidgetPicture(*RouteListEditor);
    const std::string file = testsupport::ArtefactDirectory() + "/route_list_editor.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(file))) << file;
}

TEST_F(RouteCopyingTest, AnalogInputDrivesAnAnalogOutputWithinItsRange)
{
    TMDIChild* one = main->CreateSlave(1);
    TMDIChild* two = main->CreateSlave(1);
    TVarixPort* target = two->Frame(0)->Port(PI::AO1);
    DrawRoute(one->Frame(0)->Port(PI::AI1), target);
    // Before any answer the input reads 0: the output takes its lowest value.
    ASSERT_TRUE(SetsSettleAt(2, 1, one, two));
    EXPECT_EQ(line.OutputData(2, 0), "0294000");

    struct Step {
        std::string inputs;
        std::uint32_t value;
        std::string setData;
    };
    const Step steps[] = {{"07D0000", 2000, "07D0000"}, {"0FA0000", 3300, "0CE4000"}, {"0064000", 660, "0294000"}};
    std::size_t sets = 1;
    for (const Step& s : steps) {
        Poll(one, s.inputs);
        ASSERT_TRUE(SetsSettleAt(2, ++sets, one, two)) << s.inputs;
        EXPECT_EQ(target->Value, s.value) << s.inputs;
        EXPECT_EQ(line.OutputData(2, 0), s.setData) << s.inputs;
    }
}

TEST_F(RouteCopyingTest, ExtensionInTheSecondPlaceIsRoutedNamedLoggedAndWritten)
{
    // Slave 3 has one extension, reported in the second of its three places.
    line.AddSlave(3, 1, "F1F");
    TMDIChild* one = main->CreateSlave(1);
    main->CreateSlave(1);
    TMDIChild* three = main->CreateSlave(1);
    ASSERT_EQ(three->Poller.SlaveAddress, 3u);
    line.SetInputData(3, 2, "2000000");
    three->ManualUpdateButtonClick();
    ASSERT_TRUE(WaitFor([&] { return three->Poller.AnswersProcessed > 0 && Idle(three); }, 30s));
    ASSERT_TRUE(three->HasUnit(1));
    EXPECT_EQ(three->Poller.BlockTypes, "F1F");

    // The value log names the extension's port.
    TVarixPort* extensionInput = three->Frame(1)->Port(PI::DI2);
    EXPECT_EQ(extensionInput->Value, 1u);
    const std::deque<std::string>& log = ActionLogForm->Log().LogLines;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("#LOG#Varix 100 3#LOG#Extension 1->Digital Input 2#LOG#") != std::string::npos;
    }));

    // A route to the extension's output marks both ports and names them.
    main->ShowRouteListEditor();
    TVarixPort* source = one->Frame(0)->Port(PI::DI1);
    TVarixPort* target = three->Frame(1)->Port(PI::DO1);
    DrawRoute(source, target);
    EXPECT_TRUE(target->Routed);
    EXPECT_EQ(target->RouteText, "Varix 100 1->Digital Input 1");
    EXPECT_EQ(source->RouteText, "Varix 100 3->Extension 1->Digital Output 1");
    // Routed, it is neither offered as a target again nor switched by hand.
    main->ShowRouteListEditor();
    RouteListEditor->AddNewRouteButtonClick();
    EXPECT_LT(FindItemIndex(RouteListEditor->TargetPorts, target->ID), 0);
    RouteListEditor->CancelButtonClick();
    testsupport::Dialogs().Clear();
    three->Frame(1)->OnOutputClick(three->Frame(1), target);
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"Routed ports cannot be changed!"});

    // The copy goes out with the slave's own block types and reaches the unit.
    ASSERT_TRUE(SetsSettleAt(3, 1, one, three));
    Poll(one, "1000000");
    ASSERT_TRUE(SetsSettleAt(3, 2, one, three));
    const std::string set = Frames(3, "SET").back();
    EXPECT_EQ(set.substr(4, 3), "F1F") << set;
    EXPECT_EQ(line.OutputData(3, 2).substr(0, 1), "1");
    EXPECT_EQ(line.OutputData(3, 0).substr(0, 1), "0");
    EXPECT_EQ(line.Counts(3).refused, 0u);
    EXPECT_EQ(three->Poller.SlaveAlarm, TSlavePoller::AlarmNone);
}

TEST_F(RouteCopyingTest, WorkspaceKeepsRoutesAndEditor)
{
    TMDIChild* one = main->CreateSlave(1);
    TMDIChild* two = main->CreateSlave(1);
    DrawRoute(one->Frame(0)->Port(PI::DI1), two->Frame(0)->Port(PI::DO1));
    DrawRoute(one->Frame(0)->Port(PI::DI1), two->Frame(0)->Port(PI::DO2));
    ASSERT_TRUE(SetsSettleAt(2, 2, one, two));
    const std::string sourceId = one->Frame(0)->Port(PI::DI1)->ID;
    const std::string targetIds[2] = {two->Frame(0)->Port(PI::DO1)->ID, two->Frame(0)->Port(PI::DO2)->ID};
    main->ShowRouteListEditor();
    RouteListEditor->setGeometry(60, 70, 640, 330);
    const QRect geometry = RouteListEditor->geometry();
    const std::string workspace = directory.File("routes.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    main->close();
    DestroyApplicationForms();

    // A fresh station with the port open loads it from the menu.
    Start();
    line.SetInputData(1, 0, "1000000");
    const std::size_t gets = Frames(1, "GET").size();
    const std::size_t sets = Frames(2, "SET").size();
    testsupport::Dialogs().QueueAnswer(true);
    main->OpenWorkspaceDialog = [&] { return workspace; };
    main->MenuAction("MenuItem16")->trigger();
    ASSERT_EQ(main->SlaveList->GetCount(), 2u);
    ASSERT_EQ(main->RouteList->GetCount(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(main->RouteList->GetRoute(i)->Source->ID, sourceId);
        EXPECT_EQ(main->RouteList->GetRoute(i)->Target->ID, targetIds[i]);
        EXPECT_TRUE(main->RouteList->GetRoute(i)->Target->Routed);
    }
    EXPECT_TRUE(main->RouteList->GetRoute(0)->Source->Routed);
    EXPECT_TRUE(RouteListEditor->isVisible());
    EXPECT_EQ(RouteListEditor->geometry().size(), geometry.size());
    EXPECT_EQ(RouteListEditor->GridCell(2, 2), main->RouteList->GetRoute(1)->Target->GetFullName());
    // The load sent no SET by itself; the slave with routed inputs is read
    // at once, and its answer drives both outputs with one SET.
    TMDIChild* loadedOne = main->SlaveList->GetData(0);
    TMDIChild* loadedTwo = main->SlaveList->GetData(1);
    ASSERT_TRUE(WaitFor([&] { return Frames(1, "GET").size() == gets + 1; }, 30s));
    ASSERT_TRUE(SetsSettleAt(2, sets + 1, loadedOne, loadedTwo));
    EXPECT_EQ(line.OutputData(2, 0).substr(0, 1), "3");
    EXPECT_TRUE(testsupport::Dialogs().Texts("information").empty());
}

}  // namespace
