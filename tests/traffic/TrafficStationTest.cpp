// The packet view and the serial traffic log in the running station: their
// menu items, the wiring of the main window's first show, the timers that
// run while the windows are hidden and stop at the close, and a GET to the
// simulated slave on a pseudo-terminal as the traffic log, the traffic
// tracker and the packet view show it (with pictures of both windows).
#include <gtest/gtest.h>

#include <QWindow>
#include <QAction>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "comm/ComPortConnection.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/CommPortDataLog.h"
#include "tools/CommStackView.h"
#include "tools/DataTracker.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;

namespace {

class TrafficStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        stationtest::StartStation(directory.Path().string(), [](TMainForm* m) { m->resize(1024, 768); });
        main = MainForm;
        ASSERT_TRUE(main && main->WasShown());
    }
    void TearDown() override { DestroyApplicationForms(); }

    TComPortConnection* Connection(int port) const
    {
        return main->ComPort->GetConnection("ComPort" + std::to_string(port));
    }
    void OpenPort(int port, const sim::SimSlave& line)
    {
        Connection(port)->GetCommPort()->vSetDevicePath(line.DevicePath());
        main->MenuAction("MenuItem2" + std::to_string(port) + "1")->trigger();
        ASSERT_TRUE(Connection(port)->GetConnected());
    }
    static std::string Text(QPlainTextEdit* memo) { return platform::ToBytes(memo->toPlainText()); }

    testsupport::TestDirectory directory{"traffic"};
    TMainForm* main = nullptr;
};

TEST_F(TrafficStation, MenuItemsShowTheWindowsThatTheFirstShowWired)
{
    ASSERT_TRUE(CommStackView && CommPortDataLogForm);
    // Wired at the first show; hidden, the packet view's timer does not
    // run, nor does the traffic log's while logging is off.
    EXPECT_EQ(CommStackView->CommStack(), main->CommStack.get());
    EXPECT_EQ(CommStackView->Frame()->PacketList(), main->CommStack->PacketList);
    EXPECT_TRUE(CommStackView->Frame()->LayoutUpdate()->Enabled());
    EXPECT_FALSE(CommStackView->Frame()->LayoutUpdate()->isActive());
    EXPECT_EQ(CommPortDataLogForm->ComPort(), main->ComPort);
    EXPECT_EQ(CommPortDataLogForm->PageControl()->count(), 8);
    EXPECT_FALSE(CommPortDataLogForm->LogTimer()->isActive());
    CommPortDataLogForm->LogCommPortDataCheck()->setChecked(true);
    EXPECT_TRUE(CommPortDataLogForm->LogTimer()->isActive());
    EXPECT_FALSE(CommStackView->isVisible());
    EXPECT_FALSE(CommPortDataLogForm->isVisible());

    const struct {
        const char* item;
        QWidget* window;
        const char* caption;
    } items[] = {{"ShowCommStackViewMenuItem", CommStackView, "Communications Stack View"},
                 {"ShowCommPortDataLogMenuItem", CommPortDataLogForm, "CommPort Data Log"},
                 {"ShowDataTrackerMenuItem", DataTracker, nullptr}};
    for (const auto& item : items) {
        QAction* action = main->MenuAction(item.item);
        ASSERT_TRUE(action) << item.item;
        EXPECT_TRUE(action->isEnabled()) << item.item;
        action->trigger();
        EXPECT_TRUE(item.window->isVisible()) << item.item;
        if (item.window == CommStackView) {
            EXPECT_TRUE(CommStackView->Frame()->LayoutUpdate()->isActive());
        }
        if (item.caption) {
            EXPECT_EQ(platform::ToBytes(item.window->windowTitle()), item.caption);
            // In front of this station's main window only, not of other programs'.
            EXPECT_FALSE(item.window->windowFlags() & Qt::WindowStaysOnTopHint) << item.item;
            ASSERT_TRUE(item.window->windowHandle()) << item.item;
            EXPECT_EQ(item.window->windowHandle()->transientParent(), main->windowHandle()) << item.item;
        }
    }
    // The packet view is a factory item: it goes with the factory mode.
    main->FactoryMode = 0;
    main->UpdateFactoryMenuItems();
    EXPECT_FALSE(main->MenuAction("ShowCommStackViewMenuItem")->isVisible());
    EXPECT_TRUE(main->MenuAction("ShowCommPortDataLogMenuItem")->isVisible());

    main->FormClose();
    EXPECT_FALSE(CommStackView->Frame()->LayoutUpdate()->isActive());
    EXPECT_FALSE(CommPortDataLogForm->LogTimer()->isActive());
}

TEST_F(TrafficStation, GetToTheSimulatedSlaveInTheLogTheTrackerAndThePacketView)
{
    sim::SimSlave line;
    line.AddSlave(1, 1, "1FF");
    line.SetInputData(1, 0, "5294CE4");
    OpenPort(1, line);
    CommPortDataLogForm->TimeText = [](std::time_t) { return std::string("12:00:00"); };
    CommPortDataLogForm->LogCommPortDataCheck()->setChecked(true);
    TMDIChild* slave = main->CreateSlave(1);
    ASSERT_TRUE(slave);
    slave->SetUpdateMode(TSlavePoller::ModeManual);
    ASSERT_TRUE(WaitFor([&] { return !slave->Poller.Busy() && !slave->Poller.AwaitingAnswer(); }, 30s));
    // Whatever went before is logged now; the GET comes on a line of its own.
    CommPortDataLogForm->LogTimerTimer();
    QPlainTextEdit* memo = CommPortDataLogForm->Memo("ComPort1");
    ASSERT_TRUE(memo);
    const std::size_t before = Text(memo).size();
    const std::uint64_t answers = slave->Poller.AnswersProcessed;
    DataTracker->Log().Clear();

    slave->ManualUpdateButtonClick();
    ASSERT_TRUE(WaitFor([&] { return slave->Poller.AnswersProcessed > answers; }, 30s));
    ASSERT_TRUE(WaitFor(
        [&] {
            CommPortDataLogForm->LogTimerTimer();
            // A hidden window's memo takes the traffic when it is handed out.
            return Text(CommPortDataLogForm->Memo("ComPort1")).find("SET", before) != std::string::npos;
        },
        30s));
    const std::string added = Text(memo).substr(before);
    EXPECT_EQ(added.rfind("[12:00:00] TX: \\02010003GETDF05\\03\n[12:00:00] RX: \\0201006\\03", 0), 0u) << added;
    // Other tabs stay empty.
    for (int n = 2; n <= 8; ++n) EXPECT_TRUE(Text(CommPortDataLogForm->Memo("ComPort" + std::to_string(n))).empty());

    // The traffic tracker has the frame as a sent line.
    bool tracked = false;
    for (const std::string& l : DataTracker->Log().Lines)
        tracked = tracked || l.find("] TX: \\02010003GETDF05\\03") != std::string::npos;
    EXPECT_TRUE(tracked);

    // The request is a row of the packet view until the stack lets it go.
    CommStackView->Frame()->UpdateLayout();
    EXPECT_EQ(CommStackView->Frame()->Grid()->RowCount(),
              std::max<int>(2, static_cast<int>(main->CommStack->PacketList->GetCount()) + 1));
}

TEST_F(TrafficStation, PicturesOfBothWindowsWithTraffic)
{
    sim::SimSlave line;
    line.AddSlave(1, 1, "1FF");
    line.SetInputData(1, 0, "5294CE4");
    line.AddSlave(2, 4);
    OpenPort(1, line);
    CommPortDataLogForm->LogCommPortDataCheck()->setChecked(true);
    std::vector<TMDIChild*> slaves{main->CreateSlave(1), main->CreateSlave(4)};
    for (TMDIChild* s : slaves) {
        ASSERT_TRUE(s);
        s->SetUpdateMode(TSlavePoller::ModeAuto);
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            CommPortDataLogForm->LogTimerTimer();
            for (TMDIChild* s : slaves)
                if (s->Poller.AnswersProcessed < 3) return false;
            return true;
        },
        30s));
    for (TMDIChild* s : slaves) s->SetUpdateMode(TSlavePoller::ModeManual);
    CommPortDataLogForm->LogTimerTimer();

    // Packets in every state beside the polls, so the picture shows the colours.
    TCommStack& stack = *main->CommStack;
    const struct {
        const char* description;
        const char* command;
        bool sent, delivered, received;
        std::uint8_t result;
    } rows[] = {{"Waiting for its port", "GET", false, false, false, 0},
                {"Sent, no acknowledgement yet", "SET", true, false, false, 0},
                {"Delivered, no answer yet", "GET", true, true, false, 0},
                {"Answered", "VER", true, true, false, 1},
                {"Refused by the slave", "SET", true, true, false, 3},
                {"Message from another station over the pro network, kept long enough to be cut", "SLAVE_UPDATE",
                 false, false, true, 1}};
    for (const auto& r : rows) {
        TCommStackPacket* p = stack.NewPacket();
        p->Description = r.description;
        p->CommandName = r.command;
        p->Sent = r.sent;
        p->Delivered = r.delivered;
        p->Received = r.received;
        p->Result = r.result;
    }
    main->MenuAction("ShowCommStackViewMenuItem")->trigger();
    main->MenuAction("ShowCommPortDataLogMenuItem")->trigger();
    testsupport::ProcessEventsFor(100ms);

    const std::string dir = testsupport::ArtefactDirectory();
    const QImage view = platform::WidgetPicture(*CommStackView);
    EXPECT_TRUE(view.save(QString::fromStdString(dir + "/packet_view_with_traffic.png")));
    const QImage log = platform::WidgetPicture(*CommPortDataLogForm);
    EXPECT_TRUE(log.save(QString::fromStdString(dir + "/traffic_log_with_traffic.png")));
    EXPECT_NE(Text(CommPortDataLogForm->Memo("ComPort1")).find("RX: "), std::string::npos);
}

}  // namespace
