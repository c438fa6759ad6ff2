// The channel selector window opened from the main window's menu over the
// simulated radio: its start-up check, its list and status, and the port
// handed back to the serial connection when it closes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QMenu>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "components/ValueBar.h"
#include "mainwindow/StationTestSupport.h"
#include "platform/Text.h"
#include "sim/SimSlave.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "tools/DataTracker.h"
#include "tools/Form_ChannelSelector.h"
#include "app/Slave.h"

using namespace std::chrono_literals;
using testsupport::Dialogs;
using testsupport::WaitFor;

namespace {

class ChannelSelectorWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dialogs().Clear();
        stationtest::StartStation(directory.Path().string(), [](TMainForm* m) { m->resize(1024, 768); });
        main = MainForm;
        ASSERT_TRUE(main->WasShown());
        ChannelSelector->Model.Sleep = [](unsigned ms) { ToolSleep(ms / 5); };
        ChannelSelector->Model.Now = [] { return std::string("12.12.2026 16:30:05"); };
        sim.SetModemFrequency("869.4375");
        sim.SetRssi(85);
        sim.SetChannelRssi("869.4125", 72);
        sim.SetChannelRssi("869.4625", 112);
        sim.SetChannelRssi("869.5125", 125);
        connection = main->ComPort->GetConnection("ComPort1");
        connection->GetCommPort()->vSetDevicePath(sim.DevicePath());
        main->MenuAction("MenuItem211")->trigger();
        ASSERT_TRUE(connection->GetConnected());
    }
    void TearDown() override
    {
        DestroyApplicationForms();
        Dialogs().Clear();
    }

    testsupport::TestDirectory directory{"radio"};
    sim::SimSlave sim;
    TMainForm* main = nullptr;
    TComPortConnection* connection = nullptr;
};

TEST_F(ChannelSelectorWindowTest, SaysWhichSlavesItsModemReachesAndOpensOnTheModemsSubBand)
{
    // One slave window on Port 1, one on Port 2: the status bar says the
    // selector works with Port 1's only.
    TMDIChild* pump = main->CreateSlave(1);
    TMDIChild* tank = main->CreateSlave(1);
    ASSERT_TRUE(pump && tank);
    tank->SetConnectionType(1);
    // The channel is known from an earlier opening, on sub band 1.
    ChannelSelector->Model.CurrentChannel = 868012500;
    std::string scope;
    int band = -1;
    testsupport::ModalDriver<TChannelSelector> driver([&](TChannelSelector* selector) {
        testsupport::ProcessEventsFor(50ms);
        scope = selector->SlaveScopeText();
        band = selector->SubBandSelect()->currentIndex();
        selector->reject();
    });
    for (TMDIChild* child : main->SlaveWindows()) child->Poller.UpdateMode = TSlavePoller::ModeManual;
    main->MenuItemClicked("MenuItem34");
    EXPECT_EQ(scope, "Slaves of Port 1: 1 of 2 slave windows");
    EXPECT_EQ(band, 0);
    for (TMDIChild* child : main->SlaveWindows()) child->CloseSilently = true;
}

TEST_F(ChannelSelectorWindowTest, OpensFromTheMenuChecksTheChannelOnceAndHandsThePortBack)
{
    ASSERT_TRUE(main->MenuAction("MenuItem34")->isEnabled());
    Dialogs().QueueAnswer(true);   // check the channel now?
    Dialogs().QueueAnswer(false);  // scan all channels now?
    bool eventsOffWhileShown = true;
    bool heldWhileShown = false;
    std::string status;
    testsupport::ModalDriver<TChannelSelector> driver([&](TChannelSelector* selector) {
        EXPECT_TRUE(WaitFor([&] { return !selector->Model.StartupCheckPending; }, 30s));
        testsupport::ProcessEventsFor(50ms);
        eventsOffWhileShown = !connection->GetCommPort()->bGetEventsEnabled();
        heldWhileShown = connection->InExclusiveUse();
        EXPECT_EQ(selector->SubBandSelect()->currentIndex(), 5);
        EXPECT_EQ(platform::ToBytes(selector->SubBandSelect()->currentText()),
                  "Sub Band 6  (869.4125 - 869.6375 MHz)");
        selector->FastScanAllButtonClick();
        selector->ChannelListView()->topLevelItem(2)->setSelected(true);
        status = selector->StatusText();
        selector->ProgressValueBar()->vSetText("Channel Scan finished...");
        selector->Picture().save(platform::FromBytes(testsupport::ArtefactDirectory() + "/channel_selector.png"));
        selector->reject();
    });
    main->MenuItemClicked("MenuItem34");
    EXPECT_TRUE(Dialogs().Texts("error").empty());
    EXPECT_EQ(Dialogs().Texts("question").size(), 2u);  // asked once, not at every paint
    EXPECT_TRUE(eventsOffWhileShown);
    EXPECT_TRUE(heldWhileShown);
    EXPECT_EQ(status, "Current Channel 2 (869.4375 MHz)");
    EXPECT_TRUE(connection->GetCommPort()->bGetEventsEnabled());
    EXPECT_FALSE(connection->InExclusiveUse());
    EXPECT_EQ(sim.ModemFrequency(), "869.4375");
    TScanItem* quiet = ChannelSelector->Model.ShownScanItemList->GetData(2);
    EXPECT_EQ(std::uint32_t{quiet->Rssi}, 112u);
    EXPECT_EQ(quiet->ResultImage, 3);
    const auto& lines = DataTracker->Log().Lines;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("TX: (SL&F?)") != std::string::npos; }));
}

TEST_F(ChannelSelectorWindowTest, TheListMenuIsDisabledUntilTheChannelIsKnown)
{
    Dialogs().QueueAnswer(false);  // check the channel now?
    bool enabledWithoutChannel = true;
    bool enabledWithChannel = false;
    testsupport::ModalDriver<TChannelSelector> driver([&](TChannelSelector* selector) {
        EXPECT_TRUE(WaitFor([&] { return !selector->Model.StartupCheckPending; }, 30s));
        selector->ChannelListView()->setEnabled(true);
        selector->ChannelListView()->topLevelItem(1)->setSelected(true);
        selector->ChannelListMenuPopup();
        enabledWithoutChannel = selector->ChannelListMenu()->actions().front()->isEnabled();
        EXPECT_FALSE(selector->Button("FastScanAllButton")->isEnabled());
        selector->CheckChannelButtonClick();
        selector->ChannelListMenuPopup();
        enabledWithChannel = selector->ChannelListMenu()->actions().front()->isEnabled();
        EXPECT_TRUE(selector->Button("FastScanAllButton")->isEnabled());
        selector->reject();
    });
    main->MenuItemClicked("MenuItem34");
    EXPECT_FALSE(enabledWithoutChannel);
    EXPECT_TRUE(enabledWithChannel);
    EXPECT_TRUE(Dialogs().Texts("error").empty());
}

TEST_F(ChannelSelectorWindowTest, AsksToPutEverySlaveIntoManualModeFirst)
{
    TMDIChild* child = main->CreateSlave(1);
    ASSERT_NE(child, nullptr);
    child->SetUpdateMode(TSlavePoller::ModeAuto);
    const std::string question =
        "All slaves must be in manual update mode when channel selector is being used!\r\n\r\nDo you want change "
        "all updates modes automatically now?";
    Dialogs().QueueAnswer(false);
    main->MenuItemClicked("MenuItem34");
    EXPECT_EQ(Dialogs().Texts("question"), (std::vector<std::string>{question}));
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeAuto);
    EXPECT_FALSE(ChannelSelector->isVisible());

    Dialogs().Clear();
    Dialogs().QueueAnswer(true);   // change the modes
    Dialogs().QueueAnswer(false);  // check the channel now?
    bool shown = false;
    testsupport::ModalDriver<TChannelSelector> driver([&](TChannelSelector* selector) {
        shown = true;
        EXPECT_TRUE(WaitFor([&] { return !selector->Model.StartupCheckPending; }, 30s));
        EXPECT_EQ(selector->SlaveList->GetCount(), 1u);
        selector->reject();
    });
    main->MenuItemClicked("MenuItem34");
    EXPECT_TRUE(shown);
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeManual);
}

}  // namespace

// In every sub band the "Channel" column shows each channel name whole: the
// text with the view's margins on both sides fits the column.
TEST_F(ChannelSelectorWindowTest, ChannelNamesShowWholeInEverySubBand)
{
    Dialogs().QueueAnswer(false);  // check the channel now?
    std::vector<std::string> cut;
    int rowsSeen = 0;
    testsupport::ModalDriver<TChannelSelector> driver([&](TChannelSelector* selector) {
        EXPECT_TRUE(WaitFor([&] { return !selector->Model.StartupCheckPending; }, 30s));
        QTreeWidget& list = *selector->ChannelListView();
        const QFontMetrics metrics(list.font());
        const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
        for (int band = 0; band < selector->SubBandSelect()->count(); ++band) {
            selector->SubBandSelect()->setCurrentIndex(band);
            selector->SubBandSelectChange();
            testsupport::ProcessEventsFor(10ms);
            for (int row = 0; row < list.topLevelItemCount(); ++row) {
                ++rowsSeen;
                const QString name = list.topLevelItem(row)->text(1);
                if (metrics.horizontalAdvance(name) + 2 * margin > list.columnWidth(1) ||
                    static_cast<const QAbstractItemView&>(list).sizeHintForColumn(1) > list.columnWidth(1))
                    cut.push_back(platform::ToBytes(name));
            }
        }
        selector->reject();
    });
    main->MenuItemClicked("MenuItem34");
    EXPECT_GT(rowsSeen, 10);
    EXPECT_TRUE(cut.empty()) << cut.size() << " cut, the first " << cut.front();
}
