// The map view in the running station: ports of slaves polled over a
// pseudo-terminal with the simulated slave placed as icons, their states
// shown at each refresh, and the map kept in a workspace.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/Slave.h"
#include "app/SlaveFrame.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "components/DrawPanelPictures.h"
#include "components/Xmlnode.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "platform/Errors.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/Form_MapView.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        line.AddSlave(1, 1);
        line.AddSlave(2, 1);
        stationtest::StartStationOnLine(directory.Path().string(), line.DevicePath());
        main = MainForm;
        ASSERT_TRUE(main->WasShown());
        ASSERT_TRUE(stationtest::OpenComPort1(main));
        map = MapViewForm;
        ASSERT_NE(map, nullptr);
        // The refresh is switched on (it walks the ports only while it is);
        // the map is hidden, so it does not tick: the test ticks it itself.
        ASSERT_TRUE(map->Updater().Enabled());
    }
    void TearDown() override { DestroyApplicationForms(); }

    static bool Idle(TMDIChild* child)
    {
        return !child->Poller.Busy() && !child->Poller.AwaitingAnswer() && !child->Poller.SetPending;
    }
    // The slave answers a read with these inputs.
    void Poll(TMDIChild* child, int address, const std::string& inputs)
    {
        line.SetInputData(address, 0, inputs);
        const std::uint64_t before = child->Poller.AnswersProcessed;
        child->ManualUpdateButtonClick();
        ASSERT_TRUE(WaitFor([&] { return child->Poller.AnswersProcessed > before && Idle(child); }, 30s));
    }
    std::vector<std::string> SelectorTexts() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < map->PortSelect()->count(); ++i)
            texts.push_back(platform::ToBytes(map->PortSelect()->itemText(i)));
        return texts;
    }
    // The operator picks the port in the selector and adds it.
    void AddPort(TVarixPort* port)
    {
        map->PortSelectDropDown();
        const int index = map->PortSelect()->findText(platform::FromBytes(port->GetFullName()));
        ASSERT_GE(index, 0) << port->GetFullName();
        map->PortSelect()->setCurrentIndex(index);
        map->AddPortButtonClick();
    }
    TDPIconObject* Icon(const TVarixPort* port) const { return map->MapView()->GetIconObject(port->ID); }

    sim::SimSlave line;
    testsupport::TestDirectory directory{"mapview"};
    TMainForm* main = nullptr;
    TMapViewForm* map = nullptr;
};

TEST_F(MapViewTest, MenuShowsTheWindowAndTheSelectorOffersOnlyDigitalPortsWithoutIcons)
{
    QAction* item = main->MenuAction("MenuItem35");
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(map->isVisible());
    EXPECT_EQ(platform::ToBytes(map->windowTitle()), "Map View");

    TMDIChild* one = main->CreateSlave(1);
    ASSERT_NE(one, nullptr);
    TVarixPortList digital;
    digital.DeleteData = false;
    one->GetDigitalPorts(&digital, false);
    ASSERT_GT(digital.GetCount(), 0u);
    std::vector<std::string> expected;
    for (std::uint32_t i = 0; i < digital.GetCount(); ++i) {
        EXPECT_EQ(digital.GetData(i)->Kind, TVarixPort::KindDigital);
        expected.push_back(digital.GetData(i)->GetFullName());
    }
    EXPECT_EQ(SelectorTexts(), expected);  // the slave-list change refreshed it
    EXPECT_EQ(map->PortSelect()->currentIndex(), -1);

    TVarixPort* input = one->Frame(0)->Port(PI::DI1);
    AddPort(input);
    ASSERT_NE(Icon(input), nullptr);
    EXPECT_EQ(Icon(input)->Pos, QPoint(28, 28));
    EXPECT_EQ(Icon(input)->Label, input->GetFullName());
    expected.erase(std::find(expected.begin(), expected.end(), input->GetFullName()));
    EXPECT_EQ(SelectorTexts(), expected);
    EXPECT_EQ(map->MapPorts().GetCount(), 1u);
}

TEST_F(MapViewTest, IconsFollowThePolledValuesOfTheSimulatedSlave)
{
    TMDIChild* one = main->CreateSlave(1);
    ASSERT_NE(one, nullptr);
    TVarixPort* in1 = one->Frame(0)->Port(PI::DI1);
    TVarixPort* in2 = one->Frame(0)->Port(PI::DI2);
    AddPort(in1);
    AddPort(in2);
    Icon(in2)->Pos = QPoint(200, 120);

    Poll(one, 1, "1000000");
    map->UpdaterTimer();
    EXPECT_EQ(Icon(in1)->ImageIndex, TMapViewForm::ImageValue1);
    EXPECT_EQ(Icon(in2)->ImageIndex, TMapViewForm::ImageValue0);
    EXPECT_EQ(map->MapView()->BackPlane().pixelColor(28, 28), QColor(0, 255, 0));
    EXPECT_EQ(map->MapView()->BackPlane().pixelColor(200, 120), QColor(64, 64, 64));

    Poll(one, 1, "2000000");  // the first digit holds the inputs as bits: DI2 alone
    map->UpdaterTimer();
    EXPECT_EQ(Icon(in1)->ImageIndex, TMapViewForm::ImageValue0);
    EXPECT_EQ(Icon(in2)->ImageIndex, TMapViewForm::ImageValue1);

    in1->SetConfirmed(false);  // whatever its value
    map->UpdaterTimer();
    EXPECT_EQ(Icon(in1)->ImageIndex, TMapViewForm::ImageUnconfirmed);

    map->ColorLedClicked(2);
    map->UpdaterTimer();
    EXPECT_EQ(map->MapView()->Color_IconLabel, 0xFF0000u);  // blue

    map->show();
    map->resize(700, 360);
    map->MapView()->vSetIconLabelBgTransparent(false);
    map->UpdaterTimer();
    const QImage picture = platform::WidgetPicture(*map);
    const std::string file = testsupport::ArtefactDirectory() + "/map_view.png";
    EXPECT_TRUE(picture.save(QString::fromStdString(file))) << file;
}

TEST_F(MapViewTest, LabelOptionsTakeEffectAtTheNextTick)
{
    TMDIChild* one = main->CreateSlave(1);
    TVarixPort* out = one->Frame(0)->Port(PI::DO1);
    AddPort(out);
    map->HideSlaveNamePrefixCheck()->setChecked(true);
    map->UpdaterTimer();
    EXPECT_EQ(Icon(out)->Label, out->Label);
    EXPECT_NE(out->Label, out->GetFullName());
    map->ShowLabelsCheck()->setChecked(false);
    map->ShowLabelsCheckClick();
    EXPECT_FALSE(map->HideSlaveNamePrefixCheck()->isEnabled());
    map->UpdaterTimer();
    EXPECT_EQ(Icon(out)->Label, "");

    EXPECT_TRUE(map->OptionsShown());
    map->OptionsButtonClick();
    EXPECT_FALSE(map->OptionsShown());
    EXPECT_EQ(platform::ToBytes(map->OptionsButton()->text()), "Show Options");
    map->OptionsButtonClick();
    EXPECT_EQ(platform::ToBytes(map->OptionsButton()->text()), "Hide Options");
}

TEST_F(MapViewTest, DeletingSelectedIconsWaitsForTheTickAndOffersThePortsAgain)
{
    TMDIChild* one = main->CreateSlave(1);
    TVarixPort* in1 = one->Frame(0)->Port(PI::DI1);
    TVarixPort* in3 = one->Frame(0)->Port(PI::DI3);
    AddPort(in1);
    AddPort(in3);
    Icon(in3)->Pos = QPoint(300, 200);
    map->MapView()->vSetActiveIcon(in1->ID);
    map->UpdaterTimer();
    EXPECT_TRUE(map->DeletePortButton()->isEnabled());
    map->DeletePortButtonClick();
    EXPECT_TRUE(map->DeleteRequested());
    EXPECT_NE(Icon(in1), nullptr);
    map->UpdaterTimer();
    EXPECT_FALSE(map->DeleteRequested());
    EXPECT_EQ(Icon(in1), nullptr);
    EXPECT_NE(Icon(in3), nullptr);
    EXPECT_EQ(map->MapPorts().GetCount(), 1u);
    const std::vector<std::string> texts = SelectorTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), in1->GetFullName()), texts.end());
    EXPECT_FALSE(map->DeletePortButton()->isEnabled());
}

TEST_F(MapViewTest, ClosingASlaveWindowRemovesExactlyItsIconsAndRestartsTheRefresh)
{
    TMDIChild* one = main->CreateSlave(1);
    TMDIChild* two = main->CreateSlave(1);
    ASSERT_TRUE(one && two);
    TVarixPort* mine = one->Frame(0)->Port(PI::DI1);
    TVarixPort* other = two->Frame(0)->Port(PI::DO2);
    AddPort(mine);
    AddPort(one->Frame(0)->Port(PI::DO1));
    AddPort(other);
    const std::string otherId = other->ID;
    one->CloseSilently = true;
    TMainForm::OuterWindow(one)->close();
    ASSERT_TRUE(WaitFor([&] { return main->SlaveList->GetCount() == 1; }, 30s));
    EXPECT_EQ(map->MapView()->u32GetIconCount(), 1u);
    EXPECT_TRUE(map->MapView()->IconExists(otherId));
    ASSERT_EQ(map->MapPorts().GetCount(), 1u);
    EXPECT_EQ(map->MapPorts().GetData(0), other);
    EXPECT_TRUE(map->Updater().Enabled());
    map->UpdaterTimer();  // reaches only the ports still there
}

TEST_F(MapViewTest, WorkspaceKeepsTheIconsAtTheirPlacesAndTheOptions)
{
    TMDIChild* one = main->CreateSlave(1);
    TVarixPort* in1 = one->Frame(0)->Port(PI::DI1);
    TVarixPort* out2 = one->Frame(0)->Port(PI::DO2);
    AddPort(in1);
    AddPort(out2);
    Icon(in1)->Pos = QPoint(120, 340);
    Icon(out2)->Pos = QPoint(640, 75);
    map->ColorLedClicked(6);
    map->HideSlaveNamePrefixCheck()->setChecked(true);
    map->OptionsButtonClick();
    const std::string picture = directory.File("plan.bmp");
    QImage plan(64, 48, QImage::Format_RGB32);
    plan.fill(QColor(10, 20, 30));
    SaveBitmapFile(plan, picture);
    map->LoadDialog = [&] { return picture; };
    map->LoadBackgroundImageButtonClick();
    EXPECT_EQ(map->BackgroundImage(), picture);
    const std::string in1Id = in1->ID;
    const std::string out2Id = out2->ID;

    TXMLNode written;
    map->WriteXML(&written);
    std::vector<std::string> attributes;
    for (std::uint32_t i = 0; i < written.u32GetAttributeCount(); ++i)
        attributes.push_back(written.GetAttributeAt(i)->Name);
    EXPECT_EQ(attributes, (std::vector<std::string>{"WIDTH", "HEIGHT", "VISIBLE", "BACKGROUND_IMAGE", "SHOW_OPTIONS",
                                                    "SHOW_LABELS", "HIDE_SLAVE_NAME_PREFIX", "LABEL_COLOR_RED",
                                                    "LABEL_COLOR_GREEN", "LABEL_COLOR_BLUE"}));
    EXPECT_EQ(written.strGetAttributeValue("SHOW_OPTIONS", ""), "0");
    EXPECT_EQ(written.strGetAttributeValue("LABEL_COLOR_RED", ""), "1");
    ASSERT_EQ(written.u32GetNodeCount(), 2u);
    EXPECT_EQ(written.GetNodeAt(1)->Name, "ICON");
    EXPECT_EQ(written.GetNodeAt(1)->strGetAttributeValue("X_POS", ""), "640");

    const std::string workspace = directory.File("map.vwp");
    std::ofstream(directory.File("Kestrovia_PC_Pro.cpp")) << "";  // a plain copy to read the node order from
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    const std::string plain = testsupport::ReadFileBytes(workspace + ".save.xml");
    const std::size_t routes = plain.find("<ROUTE_LIST_EDITOR>");
    const std::size_t mapNode = plain.find("<MAP_VIEW>");
    const std::size_t actions = plain.find("<ACTION_EDITOR>");
    ASSERT_NE(mapNode, std::string::npos);
    EXPECT_LT(routes, mapNode);
    EXPECT_LT(mapNode, actions);
    main->CloseLocalSlaves();
    ASSERT_TRUE(WaitFor([&] { return main->SlaveList->GetCount() == 0; }, 30s));
    EXPECT_EQ(map->MapView()->u32GetIconCount(), 0u);
    map->ColorLedClicked(0);
    map->HideSlaveNamePrefixCheck()->setChecked(false);
    map->ClearBackgroundImageButtonClick();

    map->OptionsButtonClick();  // the bar shown again: the workspace hides it
    ASSERT_TRUE(main->LoadWorkspace(workspace, false));
    ASSERT_EQ(main->SlaveList->GetCount(), 1u);
    ASSERT_EQ(map->MapView()->u32GetIconCount(), 2u);
    EXPECT_EQ(map->MapView()->GetIconObject(in1Id)->Pos, QPoint(120, 340));
    EXPECT_EQ(map->MapView()->GetIconObject(out2Id)->Pos, QPoint(640, 75));
    EXPECT_EQ(map->MapPorts().GetCount(), 2u);
    EXPECT_EQ(map->LabelColor().Red, 1);
    EXPECT_EQ(map->LabelColor().Green, 0);
    EXPECT_TRUE(map->HideSlaveNamePrefixCheck()->isChecked());
    EXPECT_FALSE(map->OptionsShown());
    EXPECT_EQ(platform::ToBytes(map->OptionsButton()->text()), "Show Options");
    EXPECT_EQ(map->BackgroundImage(), picture);
    EXPECT_TRUE(map->MapView()->UseBackgroundImage());
    map->UpdaterTimer();
    TMDIChild* restored = main->SlaveList->GetData(0);
    EXPECT_EQ(map->MapView()->GetIconObject(in1Id)->Label, restored->GetPort(in1Id)->Label);
}

TEST_F(MapViewTest, ReadingPlacesOnlyPortsThatOpenSlaveWindowsHold)
{
    TMDIChild* one = main->CreateSlave(1);
    TVarixPort* in1 = one->Frame(0)->Port(PI::DI1);
    AddPort(in1);
    AddPort(one->Frame(0)->Port(PI::DI2));

    TXMLNode node;
    node.AddAttribute("BACKGROUND_IMAGE", directory.File("gone.bmp"));
    for (const std::string& name : {std::string("ABCDEFGH0001"), in1->ID, std::string()}) {
        TXMLNode* icon = node.AddNode("ICON");
        icon->AddAttribute("NAME", name);
        icon->AddAttribute("X_POS", "400");
        icon->AddAttribute("Y_POS", "300");
    }
    map->ReadXML(&node);
    EXPECT_EQ(map->MapView()->u32GetIconCount(), 1u);
    ASSERT_EQ(map->MapPorts().GetCount(), 1u);  // the earlier entries went with their icons
    EXPECT_EQ(map->MapPorts().GetData(0), in1);
    EXPECT_EQ(Icon(in1)->Pos, QPoint(400, 300));
    EXPECT_TRUE(map->BackgroundImage().empty());
    EXPECT_FALSE(map->isVisible());
    map->UpdaterTimer();
    EXPECT_EQ(Icon(in1)->Label, in1->GetFullName());

    map->ReadXML(nullptr);  // no node: the map stays
    EXPECT_EQ(map->MapView()->u32GetIconCount(), 1u);
}

// Whatever the bar was, reading the node shows or hides it and the button
// offers the other.
TEST_F(MapViewTest, OptionsButtonFollowsTheBarTheNodeSets)
{
    for (const auto& [value, shown, text] : {std::tuple{"0", false, "Show Options"}, std::tuple{"1", true, "Hide Options"},
                                             std::tuple{"1", true, "Hide Options"}, std::tuple{"0", false, "Show Options"}}) {
        TXMLNode node;
        node.AddAttribute("SHOW_OPTIONS", value);
        map->ReadXML(&node);
        EXPECT_EQ(map->OptionsShown(), shown) << value;
        EXPECT_EQ(platform::ToBytes(map->OptionsButton()->text()), text) << value;
    }
}

// The picture dialog offers, in its first entry, exactly the kinds of file
// the map loads: a name it offers is never refused for its extension, and a
// name it leaves out is.
TEST_F(MapViewTest, PictureDialogOffersEveryKindOfPictureTheMapLoads)
{
    const QString filter = QString::fromLatin1(TMapViewForm::PictureFilter);
    const QString first = filter.section(";;", 0, 0);
    const QStringList patterns =
        first.mid(first.indexOf('(') + 1, first.indexOf(')') - first.indexOf('(') - 1).split(' ', Qt::SkipEmptyParts);
    const auto offered = [&](const std::string& name) {
        return std::any_of(patterns.begin(), patterns.end(), [&](const QString& pattern) {
            return QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive)
                .match(QString::fromStdString(name))
                .hasMatch();
        });
    };
    const auto knownKind = [&](const std::string& name) {
        const std::string file = directory.File(name);
        std::ofstream(file) << "not a picture";
        try {
            LoadPictureFile(file);
        } catch (const platform::LibraryError& e) {
            return std::string(e.what()).find("Unknown picture file extension") == std::string::npos;
        } catch (const std::exception&) {
        }
        return true;
    };
    for (const std::string name : {"plan.bmp", "plan.ico", "plan.jpg", "plan.jpeg", "plan.png", "plan.wmf", "plan.gif"})
        EXPECT_EQ(offered(name), knownKind(name)) << name;
    for (const std::string name : {"plan.bmp", "plan.ico", "plan.jpg"}) EXPECT_TRUE(offered(name)) << name;
    // Every entry lists its patterns in both cases: a file dialog that
    // matches them case by case still shows "PLAN.JPG".
    for (const QString& entry : filter.split(";;")) {
        const QStringList listed =
            entry.mid(entry.indexOf('(') + 1, entry.indexOf(')') - entry.indexOf('(') - 1).split(' ', Qt::SkipEmptyParts);
        for (const QString& pattern : listed)
            EXPECT_TRUE(listed.contains(pattern.toUpper()) && listed.contains(pattern.toLower()))
                << entry.toStdString() << ": " << pattern.toStdString();
    }
}

// The shown map, resized a few times: the drawing panel fills its place,
// its scroll bars lie along the drawing area and not over it, and the
// geometry holds still between resizes.
TEST_F(MapViewTest, ShownMapKeepsItsScrollBarsOutsideTheDrawingArea)
{
    map->show();
    ASSERT_TRUE(WaitFor([&] { return map->isVisible(); }));
    TDrawPanel& panel = *map->MapView();
    for (const QSize size : {QSize(800, 520), QSize(640, 480), QSize(1000, 700)}) {
        map->resize(size);
        testsupport::ProcessEventsFor(50ms);
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        const QRect before = panel.geometry();
        EXPECT_EQ(before.size(), panel.parentWidget()->size());
        ASSERT_TRUE(panel.VertScrollBar()->isVisible());
        ASSERT_TRUE(panel.HorzScrollBar()->isVisible());
        EXPECT_EQ(panel.ClientWidth() + panel.VertScrollBar()->width(), panel.width());
        EXPECT_EQ(panel.ClientHeight() + panel.HorzScrollBar()->height(), panel.height());
        EXPECT_EQ(panel.VertScrollBar()->geometry().left(), panel.ClientWidth());
        EXPECT_EQ(panel.HorzScrollBar()->geometry().top(), panel.ClientHeight());
        EXPECT_EQ(panel.VisiblePicture().size(), QSize(panel.ClientWidth(), panel.ClientHeight()));
        testsupport::ProcessEventsFor(100ms);
        EXPECT_EQ(panel.geometry(), before);
        EXPECT_EQ(map->size(), size);
    }
    map->hide();
}

TEST_F(MapViewTest, BackgroundThatDoesNotLoadKeepsThePreviousOne)
{
    const std::string good = directory.File("good.bmp");
    SaveBitmapFile(QImage(8, 8, QImage::Format_RGB32), good);
    const std::string metafile = directory.File("plan.wmf");
    {
        std::ofstream(metafile) << "not drawn here";
    }
    map->SetBackgroundImage(good);
    EXPECT_THROW(map->SetBackgroundImage(metafile), platform::LibraryError);
    EXPECT_EQ(map->BackgroundImage(), good);
    map->SetBackgroundImage(directory.File("missing.bmp"));
    EXPECT_TRUE(map->BackgroundImage().empty());
    EXPECT_FALSE(map->MapView()->UseBackgroundImage());
}

}  // namespace
