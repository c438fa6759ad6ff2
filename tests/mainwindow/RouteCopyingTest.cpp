// Routes as the operator uses them in the running station: two slaves on
// one pseudo-terminal with the simulated slave, a route drawn in the route
// list editor, the values copied when the source slave answers, and the
// routes and the editor kept in a workspace.
#include <gtest/gtest.h>

#include <QComboBox>
#include <chrono>
#include <string>
#include <vector>

#include "app/SlaveFrame.h"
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
    static bool Idle(TMDIChild* child)
    {
        return !child->Poller.Busy && !child->Poller.AwaitingAnswer && !child->Poller.SetPending;
    }
    std::vector<std::string> Frames(int address, const std::string& mnemonic) const
    {
        std::vector<std::string> texts;
        for (const sim::ReceivedFrame& f : line.Frames())
            if (f.slaveAddress == address && f.mnemonic == mnemonic) texts.push_back(f.text);
        return texts;
    }
    // Waits for count SETs to the slave and lets the line settle.
    bool SetsSettleAt(int address, std::size_t count, TMDIChild* a, TMDIChild* b)
    {
        if (!WaitFor([&] { return Frames(address, "SET").size() >= count; }, 5s)) return false;
        WaitFor([] { return false; }, 400ms);
        return Frames(address, "SET").size() == count && Idle(a) && Idle(b);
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
        ASSERT_TRUE(WaitFor([&] { return source->Poller.AnswersProcessed > before && Idle(source); }, 5s));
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
    ASSERT_TRUE(WaitFor([&] { return Frames(1, "GET").size() == gets + 1; }, 5s));
    ASSERT_TRUE(SetsSettleAt(2, sets + 1, loadedOne, loadedTwo));
    EXPECT_EQ(line.OutputData(2, 0).substr(0, 1), "3");
    EXPECT_TRUE(testsupport::Dialogs().Texts("information").empty());
}

}  // namespace
