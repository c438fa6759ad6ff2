// The pro-network view and its connection list frame: byte texts, shortened
// cell texts, row colours of real links, the view's commands, its map, its
// settings, the main window's wiring, and pictures of both for a person to
// look at.
#include <gtest/gtest.h>

#include <QAction>
#include <QLayout>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolBar>
#include <climits>
#include <filesystem>

#include "components/DrawPanel.h"
#include "components/DrawPanelObjects.h"
#include "components/Led.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/StationTestSupport.h"
#include "platform/Random.h"
#include "platform/WidgetPicture.h"
#include "pronet/ProNetStations.h"
#include "support/PaintCounter.h"
#include "support/ScriptedDialogs.h"
#include "tools/Form_ProNetworkView.h"
#include "tools/Frame_ProNetworkConnectionListView.h"

using namespace std::chrono_literals;
using pronettest::Station;
using testsupport::WaitFor;
using Frame = TProNetworkConnectionListView;

namespace {

// ---------------------------------------------------------------- byte texts

struct BytesCase {
    std::string name;
    std::uint32_t count;
    std::string text;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class ByteText : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ByteText, ScalesToAtMostSixCharacters) { EXPECT_EQ(Frame::FormatBytes(GetParam().count), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, ByteText,
                         ::testing::Values(BytesCase{"Zero", 0, "0"}, BytesCase{"One", 1, "1"},
                                           BytesCase{"PlainLimit", 2048, "2048"},
                                           BytesCase{"FirstKilo", 2049, "2.0009 K"},
                                           BytesCase{"HalfKilo", 2560, "2.5 K"},
                                           BytesCase{"PointLeftAtTheCut", 12345678 / 10, "1205.6 K"},
                                           BytesCase{"KiloLimit", 2097152, "2048 K"},
                                           BytesCase{"FirstMega", 2097153, "2.0000 M"},
                                           BytesCase{"WholeMega", 3145728, "3 M"},
                                           BytesCase{"MegaLimit", 2147483648u, "2048 M"},
                                           BytesCase{"FirstGiga", 2147483649u, "2.0000 G"},
                                           BytesCase{"GigaLimit", 4293918720u, "3.9990 G"},
                                           BytesCase{"BeyondTheLimit", 4293918721u, ">3.9990 G"},
                                           BytesCase{"Largest", UINT32_MAX, ">3.9990 G"}),
                         [](const ::testing::TestParamInfo<BytesCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- cell texts

struct FitCase {
    std::string name;
    std::string text;
    int cellWidth;
    std::string shown;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class CellText : public ::testing::TestWithParam<FitCase> {};

// Every character 10 pixels wide: "XXXX" is 40, "...." 40.
TEST_P(CellText, IsShortenedToTheCell)
{
    const auto width = [](const std::string& t) { return static_cast<int>(t.size()) * 10; };
    EXPECT_EQ(Frame::FitText(GetParam().text, GetParam().cellWidth, width), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, CellText,
                         ::testing::Values(FitCase{"Fits", "127.0.0.1", 130, "127.0.0.1"},
                                           FitCase{"FitsExactly", "127.0.0.1", 130, "127.0.0.1"},
                                           FitCase{"OneTooWide", "127.0.0.10", 130, "127.0.0.1..."},
                                           FitCase{"MuchTooWide", "192.168.100.200", 100, "192.16..."},
                                           FitCase{"NoRoomAtAll", "abc", 20, "..."},
                                           FitCase{"Empty", "", 100, ""}),
                         [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- map placement

TEST(MapPlacement, RandomPlaceStaysInsideEvenOnATinyPanel)
{
    platform::SeedRandom(7);
    for (const QSize panel : {QSize(0, 0), QSize(30, 50), QSize(50, 51), QSize(400, 300)}) {
        for (int i = 0; i < 50; ++i) {
            const QPoint p = TProNetworkView::RandomPosition(panel, 50);
            EXPECT_GE(p.x(), 0);
            EXPECT_GE(p.y(), 0);
            EXPECT_LE(p.x(), std::max(0, panel.width() - 51));
            EXPECT_LE(p.y(), std::max(0, panel.height() - 51));
        }
    }
}

// ---------------------------------------------------------------- the view in a station

// Station A is the application's main window with the view; B and C are
// stations of their own in this process.
class ProNetworkViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        stationtest::StartStation(directory.Path().string(), [this](TMainForm* m) {
            m->NetPort->BindAddress = "127.0.0.1";
            // The server port comes from the settings.
            TXMLFile settings;
            settings.AddNode("PRO_NETWORK")->AddAttribute("NETWORK_PORT", std::to_string(port));
            m->SettingsLoader.SaveToFile(m->SettingsFilePath(), settings.strGetAsText());
        });
        ASSERT_TRUE(MainForm && ProNetworkView);
        main = MainForm;
        view = ProNetworkView;
        main->SetProgramId("AAAA");
        ASSERT_EQ(main->NetPort->NetworkPort, port);
    }
    void TearDown() override { DestroyApplicationForms(); }

    std::string LastLogLine() const
    {
        TBasicLog* log = main->CommStack->Log;
        return log && log->GetCount() > 0 ? log->GetItem(log->GetCount() - 1)->Text : std::string();
    }
    bool Logged(const std::string& text) const
    {
        TBasicLog* log = main->CommStack->Log;
        for (std::uint32_t i = 0; log && i < log->GetCount(); ++i)
            if (log->GetItem(i)->Text == text) return true;
        return false;
    }
    void SavePicture(QWidget& widget, const std::string& name) const
    {
        const QImage image = platform::WidgetPicture(widget);
        image.save(QString::fromStdString(testsupport::ArtefactDirectory() + "/" + name));
    }

    std::uint16_t port = pronettest::FreePort();
    testsupport::TestDirectory directory{"pronetview"};
    // Made before the application-wide windows exist, so that these
    // stations' first show wires none of them.
    Station b{"BBBB", "127.0.0.2", port};
    Station c{"CCCC", "127.0.0.3", port};
    TMainForm* main = nullptr;
    TProNetworkView* view = nullptr;
};

TEST_F(ProNetworkViewTest, MainWindowWiresTheViewAndItsMenuItem)
{
    EXPECT_EQ(view->NetPort, main->NetPort);
    EXPECT_EQ(view->CommStack, main->CommStack.get());
    EXPECT_EQ(view->Connections, main->NetPort->Connections);
    // Switched on from the first show, but the hidden view does not tick.
    EXPECT_TRUE(view->LayoutUpdate.Enabled());
    EXPECT_TRUE(view->ProNetworkConnectionListView->LayoutUpdate.Enabled());
    EXPECT_FALSE(view->LayoutUpdate.isActive());
    EXPECT_FALSE(view->ProNetworkConnectionListView->LayoutUpdate.isActive());
    EXPECT_EQ(view->windowTitle(), "Pro Network View");
    // In front of this station's main window only, not of other programs'.
    EXPECT_FALSE(view->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(view->PageControl->tabText(0), "Connection List");
    EXPECT_EQ(view->PageControl->tabText(1), "Connection Log");
    EXPECT_EQ(view->PageControl->tabText(2), "Network Map");
    EXPECT_FALSE(view->ClearClosedButton->isVisible());

    QAction* item = main->MenuAction("ProNetworkMenuItem");
    ASSERT_TRUE(item->isEnabled());
    EXPECT_FALSE(view->isVisible());
    item->trigger();
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(main->MenuAction("ChangeProgramIdMenuItem")->isEnabled());
    EXPECT_TRUE(view->LayoutUpdate.isActive());
    EXPECT_TRUE(view->ProNetworkConnectionListView->LayoutUpdate.isActive()) << "its page is the current one";
    // Another page: the list's refresh stops, the view's goes on.
    view->PageControl->setCurrentIndex(2);
    EXPECT_FALSE(view->ProNetworkConnectionListView->LayoutUpdate.isActive());
    EXPECT_TRUE(view->LayoutUpdate.isActive());
    view->PageControl->setCurrentIndex(0);
    EXPECT_TRUE(view->ProNetworkConnectionListView->LayoutUpdate.isActive());

    // The close switches the timers off.
    main->FormClose();
    EXPECT_FALSE(view->LayoutUpdate.isActive());
    EXPECT_FALSE(view->ProNetworkConnectionListView->LayoutUpdate.isActive());
}

TEST_F(ProNetworkViewTest, OpenAndCloseServerShowTheStateOnTheLocalIcon)
{
    view->resize(902, 455);
    view->show();
    view->LayoutUpdateTimer();
    EXPECT_FALSE(view->ConnectionLed->bGetLedState());
    EXPECT_TRUE(view->OpenServerButton->isEnabled());
    EXPECT_FALSE(view->CloseServerButton->isEnabled());

    view->OpenServerButton->trigger();
    ASSERT_TRUE(main->NetPort->IsServerOpen());
    EXPECT_EQ(main->NetPort->ServerPort(), port);
    TDPIconObject* local = view->MapView->GetIconObject("AAAA");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->Label, "Local[v1.20.7]@Server open...");
    view->LayoutUpdateTimer();
    EXPECT_TRUE(view->ConnectionLed->bGetLedState());
    EXPECT_EQ(view->ConnectionLed->ONColor(), platform::clYellow);
    EXPECT_FALSE(view->OpenServerButton->isEnabled());
    EXPECT_TRUE(view->CloseServerButton->isEnabled());

    view->CloseServerButton->trigger();
    EXPECT_FALSE(main->NetPort->IsServerOpen());
    EXPECT_EQ(view->MapView->GetIconObject("AAAA")->Label, "Local[v1.20.7]@Server closed...");
}

TEST_F(ProNetworkViewTest, ConnectToOpensTheServerLogsAndRefusesASecondLink)
{
    ASSERT_TRUE(b.Listen());
    view->LastRemoteAddress = "10.1.1.1";
    ASSERT_FALSE(main->NetPort->IsServerOpen());

    testsupport::Dialogs().QueueInput(true, "127.0.0.2");
    view->ConnectButton->trigger();
    const std::vector<testsupport::ShownDialog> shown = testsupport::Dialogs().Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Remote Address Input");
    EXPECT_TRUE(main->NetPort->IsServerOpen());
    EXPECT_TRUE(Logged("Trying to connect to 127.0.0.2:" + std::to_string(port)));
    EXPECT_EQ(view->LastRemoteAddress, "127.0.0.2");
    ASSERT_TRUE(WaitFor([&] { return b.Net()->FindConnection("127.0.0.1") && main->NetPort->IsConnectedTo("127.0.0.2"); }, 30s));

    // The address is offered again; a second link to it is refused.
    testsupport::Dialogs().Clear();
    testsupport::Dialogs().QueueInput(true, "127.0.0.2");
    view->ConnectButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"Cannot open another connection to '127.0.0.2'!"});
    EXPECT_EQ(LastLogLine(), "Failed to connect to 127.0.0.2:" + std::to_string(port));
    EXPECT_EQ(main->NetPort->Connections->GetCount(), 1u);

    // Cancel changes nothing.
    testsupport::Dialogs().Clear();
    testsupport::Dialogs().QueueInput(false, "10.9.9.9");
    view->ConnectButtonClick();
    EXPECT_EQ(view->LastRemoteAddress, "127.0.0.2");
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());

    // The address entered last is in the settings file for the next start.
    ASSERT_TRUE(main->SaveSettings());
    TXMLFile settings;
    main->SettingsLoader.LoadFromFile(main->SettingsFilePath());
    settings.LoadFromString(main->SettingsLoader.Data());
    EXPECT_EQ(settings.GetNode("PRO_NETWORK")->strGetAttributeValue("LAST_REMOTE_ADDRESS", ""), "127.0.0.2");
    view->LastRemoteAddress.clear();
    main->ApplySettings();
    EXPECT_EQ(view->LastRemoteAddress, "127.0.0.2");
}

TEST_F(ProNetworkViewTest, ConnectToAnAddressWhereNobodyListens)
{
    // 127.0.0.4 has no station: the link fails, says so and leaves no entry.
    testsupport::Dialogs().QueueInput(true, "127.0.0.4");
    view->ConnectButtonClick();
    EXPECT_TRUE(Logged("Trying to connect to 127.0.0.4:" + std::to_string(port)));
    ASSERT_TRUE(WaitFor([&] { return !testsupport::Dialogs().Texts("error").empty(); }, 30s));
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"Socket Error: 'Cannot open socket connection'!"});
    EXPECT_TRUE(WaitFor([&] { return main->NetPort->Connections->GetCount() == 0; }, 30s));
    testsupport::ProcessEventsFor(100ms);
    view->LayoutUpdateTimer();
    EXPECT_TRUE(main->NetPort->IsServerOpen());
}

struct PopupCase {
    std::string name;
    std::string setting;  // AUTO_SHOW_PRO_NETWORK_WIEW, empty: key missing
    bool shows;
};

void PrintTo(const PopupCase& c, std::ostream* os) { *os << c.name; }

class AutoPopup : public ProNetworkViewTest, public ::testing::WithParamInterface<PopupCase> {};

TEST_P(AutoPopup, FollowsTheSettingWhenAStationConnects)
{
    TXMLFile settings;
    TXMLNode* network = settings.AddNode("PRO_NETWORK");
    if (!GetParam().setting.empty()) network->AddAttribute("AUTO_SHOW_PRO_NETWORK_WIEW", GetParam().setting);
    view->SettingsDocument = &settings;
    view->ReadSettingsXML();
    view->SettingsDocument = main->SettingsDocument.get();
    ASSERT_FALSE(view->isVisible());
    ASSERT_TRUE(main->NetPort->OpenServer(""));
    b.Listen();
    b.ConnectTo(std::string("127.0.0.1"));
    ASSERT_TRUE(WaitFor([&] { return main->NetPort->Connections->GetCount() == 1; }, 30s));
    testsupport::ProcessEventsFor(50ms);
    EXPECT_EQ(view->isVisible(), GetParam().shows);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoPopup,
                         ::testing::Values(PopupCase{"Off", "0", false}, PopupCase{"On", "1", true},
                                           PopupCase{"Missing", "", true}, PopupCase{"NoNumber", "yes", true}),
                         [](const ::testing::TestParamInfo<PopupCase>& info) { return info.param.name; });

TEST_F(ProNetworkViewTest, MapListAndPingFollowTheLinks)
{
    view->resize(902, 455);
    view->show();
    view->PageControl->setCurrentIndex(2);
    ASSERT_TRUE(main->NetPort->OpenServer(""));
    b.Listen();
    c.Listen();
    b.ConnectTo(std::string("127.0.0.1"));
    // A link whose peer is not known yet has no icon.
    ASSERT_TRUE(WaitFor([&] { return main->NetPort->Connections->GetCount() == 1; }, 30s));
    if (main->NetPort->Connections->GetData(0)->RemoteId == "0000") {
        view->vUpdateMapView();
        EXPECT_EQ(view->MapView->GetIconObject("0000"), nullptr);
    }
    // B's server list makes C and A meet as well.
    c.ConnectTo(b);
    ASSERT_TRUE(WaitFor([&] {
        return main->NetPort->Connections->GetCount() == 2 && main->NetPort->FindConnection("127.0.0.3") &&
               main->NetPort->FindConnection("127.0.0.3")->RemoteId == "CCCC" &&
               main->NetPort->FindConnection("127.0.0.2")->RemoteId == "BBBB";
    }));
    view->LayoutUpdateTimer();
    EXPECT_EQ(view->ConnectionLed->ONColor(), platform::clLime);
    ASSERT_NE(view->MapView->GetIconObject("BBBB"), nullptr);
    ASSERT_NE(view->MapView->GetIconObject("CCCC"), nullptr);
    EXPECT_EQ(view->MapView->GetIconObject("BBBB")->Label.rfind("Remote[v1.20.7]@127.0.0.2:", 0), 0u);
    // B opened its link to A, A opened its link to C (from the server list) or C to A.
    EXPECT_TRUE(view->MapView->LinkExists("BBBB", "AAAA"));
    EXPECT_TRUE(view->MapView->LinkExists("CCCC", "AAAA") || view->MapView->LinkExists("AAAA", "CCCC"));
    EXPECT_EQ(view->MapView->GetIconObject("AAAA")->Label.rfind("Local[v1.20.7]@127.0.0.1:", 0), 0u);
    // Icons stay where they are at the next refresh.
    const QPoint placed = view->MapView->GetIconObject("BBBB")->Pos;
    view->LayoutUpdateTimer();
    EXPECT_EQ(view->MapView->GetIconObject("BBBB")->Pos, placed);
    SavePicture(*view, "pronet_view_map.png");

    // A ping to each connected station.
    const std::size_t before = main->CommStack->PacketList->GetCount();
    view->PingButton->trigger();
    std::vector<std::string> pings;
    for (std::uint32_t i = 0; i < main->CommStack->PacketList->GetCount(); ++i) {
        TCommStackPacket* p = main->CommStack->PacketList->GetData(i);
        if (p->CommandName == "ServerPing" && !p->Received) pings.push_back(p->Description);
    }
    EXPECT_GE(main->CommStack->PacketList->GetCount(), before + 2);
    std::sort(pings.begin(), pings.end());
    EXPECT_EQ(pings, (std::vector<std::string>{"Ping to 127.0.0.2", "Ping to 127.0.0.3"}));

    // The list: a header and one row per link; a row with traffic is active
    // and idle again after three ticks.
    Frame* frame = view->ProNetworkConnectionListView;
    view->PageControl->setCurrentIndex(0);
    EXPECT_EQ(frame->ConnectionListGrid->RowCount(), 3);
    EXPECT_EQ(frame->ConnectionListGrid->ColCount(), 7);
    TNetPortConnection* link = main->NetPort->Connections->GetData(0);
    ASSERT_TRUE(WaitFor([&] { return link->ReceiveActivity > 0; }, 30s));
    link->ReceiveActivity = 3;
    EXPECT_EQ(frame->RowColor(link).tdGetColor(), frame->OpenActiveColor.tdGetColor());
    for (int tick = 0; tick < 3; ++tick) frame->LayoutUpdateTimer();
    EXPECT_EQ(frame->RowColor(link).tdGetColor(), frame->OpenIdleColor.tdGetColor());
    EXPECT_EQ(Frame::CellText(link, Frame::NetworkId), link->LocalId + link->RemoteId);
    SavePicture(*view, "pronet_view_list.png");
    view->PageControl->setCurrentIndex(1);
    view->LayoutUpdateTimer();
    EXPECT_EQ(view->NetworkLogGrid->RowCount(), static_cast<int>(main->CommStack->Log->GetCount()));
    SavePicture(*view, "pronet_view_log.png");

    // A lost station's icon goes at the next refresh.
    c.Form->close();
    c.Form.reset();
    ASSERT_TRUE(WaitFor([&] { return main->NetPort->Connections->GetCount() == 1; }, 30s));
    view->vUpdateMapView();
    EXPECT_EQ(view->MapView->GetIconObject("CCCC"), nullptr);
    EXPECT_NE(view->MapView->GetIconObject("BBBB"), nullptr);
}

TEST_F(ProNetworkViewTest, EndOfTheProgramTellsThePeersThenClosesTheServer)
{
    ASSERT_TRUE(main->NetPort->OpenServer(""));
    ASSERT_TRUE(b.Listen());
    b.ConnectTo(std::string("127.0.0.1"));
    TMDIChild* slave = main->CreateSlave(1);
    ASSERT_TRUE(slave);
    const std::string id = slave->SlaveId;
    ASSERT_TRUE(WaitFor([&] { return b.Window(id) != nullptr; }, 30s));

    // The windows go in their order: the main window first, then the view.
    DestroyApplicationForms();
    EXPECT_EQ(ProNetworkView, nullptr);
    EXPECT_TRUE(WaitFor([&] { return b.Received("ServerSlaveClose", id); }, 30s));
    EXPECT_TRUE(WaitFor([&] { return b.Mirrors().empty() && b.Net()->Connections->GetCount() == 0; }, 30s));
}

TEST_F(ProNetworkViewTest, ListWithoutLinksShowsHeaderAndOneEmptyRow)
{
    Frame* frame = view->ProNetworkConnectionListView;
    frame->resize(700, 200);
    frame->layout()->setGeometry(frame->rect());  // the grid takes its place in the frame
    frame->UpdateLayout();
    EXPECT_EQ(frame->ConnectionListGrid->RowCount(), 2);
    int sum = 0;
    for (int c = 0; c < 7; ++c) sum += frame->ConnectionListGrid->ColWidth(c);
    EXPECT_EQ(sum, frame->ConnectionListGrid->width() - 4);
    EXPECT_EQ(Frame::ColumnTitle(0), std::string("Network ID"));
    EXPECT_EQ(Frame::ColumnTitle(6), std::string("Bytes In Buffer"));
    EXPECT_EQ(frame->OpenIdleLed->OFFColor(), frame->OpenIdleColor.tdGetColor());
    EXPECT_FALSE(frame->ClosedLed->bGetLedState());
}

}  // namespace

namespace {

// The view shown and resized through several turns of the event loop keeps
// the size it was given (its tool bar's LED once widened it without end),
// and its grids scroll: the log follows its newest line, the list scrolls to
// its last link.
TEST_F(ProNetworkViewTest, ShownViewKeepsItsSizeAndItsGridsScroll)
{
    view->SetTimersEnabled(true);
    view->show();
    ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }, 30s));
    for (const QSize size : {QSize(902, 455), QSize(700, 300), QSize(1100, 500)}) {
        SCOPED_TRACE(size.width());
        view->resize(size);
        testsupport::ProcessEventsFor(600ms);  // a refresh tick and the layouts that follow it
        EXPECT_EQ(view->width(), size.width());
        EXPECT_EQ(view->height(), size.height());
        EXPECT_LE(view->ConnectionLed->width(), view->LedToolBar->width());
        EXPECT_GE(view->ConnectionLed->width(), view->LedToolBar->width() / 2) << "the LED fills its bar";
    }

    view->resize(902, 455);
    view->PageControl->setCurrentIndex(1);
    for (int i = 0; i < 91; ++i) main->CommStack->AddLogLine("line " + std::to_string(i));
    view->LayoutUpdateTimer();
    testsupport::ProcessEventsFor(50ms);
    TDrawGrid* log = view->NetworkLogGrid;
    ASSERT_EQ(log->RowCount(), static_cast<int>(main->CommStack->Log->GetCount()));
    ASSERT_FALSE(log->RowInView(0)) << "more lines than the page shows";
    EXPECT_TRUE(log->verticalScrollBar()->isVisible());
    EXPECT_TRUE(log->RowInView(log->RowCount() - 1)) << "the newest line shows";
    EXPECT_EQ(log->ColWidth(1), log->ClientWidth() - 160) << "the text column ends at the scroll bar";
    SavePicture(*view, "pronet_view_log_newest.png");
    // Scrolled back by the operator, the log stays where it was as lines come.
    log->verticalScrollBar()->setValue(0);
    main->CommStack->AddLogLine("one more");
    view->LayoutUpdateTimer();
    EXPECT_EQ(log->TopRow(), 0);

}

// The refresh of a shown view draws its map only when the map changed.
TEST_F(ProNetworkViewTest, RefreshDrawsTheMapOnlyWhenItChanged)
{
    view->resize(902, 455);
    view->show();
    view->PageControl->setCurrentIndex(2);
    ASSERT_TRUE(WaitFor([&] { return view->MapView->isVisible(); }, 30s));
    view->LayoutUpdateTimer();
    testsupport::ProcessEventsFor(100ms);
    testsupport::PaintCounter paints(*view->MapView);
    for (int tick = 0; tick < 3; ++tick) view->LayoutUpdateTimer();
    testsupport::ProcessEventsFor(700ms);  // a timed tick as well
    EXPECT_EQ(paints.Paints, 0);

    ASSERT_TRUE(main->NetPort->OpenServer(""));
    view->LayoutUpdateTimer();
    EXPECT_EQ(view->MapView->GetIconObject("AAAA")->Label, "Local[v1.20.7]@Server open...");
    EXPECT_TRUE(WaitFor([&] { return paints.Paints > 0; }, 30s)) << "the new label is drawn";
}

// A grid with more rows than it can show scrolls to its last row; one that
// follows its last row keeps it in view as rows come, until scrolled back.
TEST(DrawGrid, RowsBeyondItsHeightScroll)
{
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "following" : "not following");
        TDrawGrid grid;
        grid.FollowLastRow = follow;
        grid.SetColCount(2);
        grid.resize(400, 200);
        grid.show();
        grid.SetRowCount(5);
        testsupport::ProcessEventsFor(20ms);
        EXPECT_FALSE(grid.verticalScrollBar()->isVisible()) << "five rows fit";
        grid.SetRowCount(40);
        testsupport::ProcessEventsFor(20ms);
        EXPECT_TRUE(grid.verticalScrollBar()->isVisible());
        EXPECT_LT(grid.ClientWidth(), grid.width()) << "the bar takes its place beside the cells";
        EXPECT_EQ(grid.TopRow() > 0, follow);
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
        EXPECT_TRUE(grid.RowInView(grid.RowCount() - 1)) << "the last row can be reached";
        grid.verticalScrollBar()->setValue(0);
        grid.SetRowCount(41);
        EXPECT_EQ(grid.TopRow(), 0) << "scrolled back, it stays";
    }
}

}  // namespace
