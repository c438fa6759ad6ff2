// The safe-mode dialog opened from a slave window's pop-up menu: refused
// without a connection, and over the simulated slave a Get and a Set, the
// view of the frames, and the settings handed back to the window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/Form_SafeModeSettings.h"
#include "app/SlaveFrame.h"
#include "app/SlaveTestSupport.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "components/ValueBar.h"
#include "platform/Text.h"
#include "sim/SimSlave.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using testsupport::Dialogs;

namespace {

class DialogServices : public slavetest::TestServices {
public:
    DialogServices() : TestServices(true) {}
    TSafeModeSettingsForm* GetSafeModeSettingsForm() override { return &dialog; }
    TSafeModeSettingsForm dialog;
};

class SafeModeDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dialogs().Clear();
        services.stack->Timer->Stop();
        services.dialog.Exchange.Sleep = [](unsigned ms) { ToolSleep(ms / 5); };
        line.AddSlave(1, 1);
        child = slavetest::OpenSlave(services, area, 1, 0, 1);
    }
    void TearDown() override
    {
        child->SetUpdateMode(TSlavePoller::ModeManual);
        child->CloseSilently = true;
        delete child;
        Dialogs().Clear();
    }
    void OpenLine()
    {
        TComPortConnection* connection = services.stack->ComPort->GetConnection("ComPort1");
        connection->GetCommPort()->vSetDevicePath(line.DevicePath());
        services.stack->ComPort->OpenPort("ComPort1");
        ASSERT_TRUE(connection->GetConnected());
    }

    sim::SimSlave line;
    DialogServices services;
    QMdiArea area;
    TMDIChild* child = nullptr;
};

TEST_F(SafeModeDialogTest, IsRefusedWithoutAConnection)
{
    child->SafeModeSettingsMenuItemClick();
    const auto errors = Dialogs().Texts("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "You need to be connected to read or set safe mode settings!");
    EXPECT_FALSE(services.dialog.isVisible());
}

TEST_F(SafeModeDialogTest, GetsAndSetsTheSlavesSafeModeAndHandsTheSettingsBack)
{
    OpenLine();
    child->SetUpdateMode(TSlavePoller::ModeAuto);
    line.SetSafeMode(1, "00000");  // the slave reports 0 minutes
    Dialogs().QueueAnswer(true);   // switch to manual?
    std::string timeAfterGet, modeAfterGet, caption;
    bool baseEnabledInNormal = true, baseEnabledInDefined = false, extensionEnabledInDefined = true;
    testsupport::ModalDriver<TSafeModeSettingsForm> driver([&](TSafeModeSettingsForm* dialog) {
        caption = platform::ToBytes(dialog->windowTitle());
        dialog->GetButtonClick();
        timeAfterGet = platform::ToBytes(dialog->SafeModeTimePanel()->text());
        modeAfterGet = platform::ToBytes(dialog->SafeModeSelect()->currentText());
        baseEnabledInNormal = dialog->Frame(0)->isEnabled();
        dialog->SafeModeSelect()->setCurrentIndex(4);
        dialog->SafeModeSelectChange();
        baseEnabledInDefined = dialog->Frame(0)->isEnabled();
        extensionEnabledInDefined = dialog->Frame(1)->isEnabled();
        dialog->TogglePort(dialog->Frame(0), dialog->Frame(0)->PortByName("DO2"));
        dialog->Time.vSetFromSeconds(5400);
        dialog->SetButtonClick();
        dialog->ValueBar()->vSetText("Finished...");
        dialog->SafeModeTimePanel()->setText("01:30:00");
        dialog->Picture().save(platform::FromBytes(testsupport::ArtefactDirectory() + "/safe_mode_settings.png"));
        dialog->reject();
    });
    child->SafeModeSettingsMenuItemClick();
    EXPECT_EQ(child->Poller.UpdateMode, TSlavePoller::ModeManual);
    EXPECT_EQ(caption, child->Caption() + " - Safe Mode Settings");
    EXPECT_EQ(timeAfterGet, "00:01:00");
    EXPECT_EQ(modeAfterGet, "Normal");
    EXPECT_FALSE(baseEnabledInNormal);
    EXPECT_TRUE(baseEnabledInDefined);
    EXPECT_FALSE(extensionEnabledInDefined);
    EXPECT_EQ(line.SafeMode(1), "4005A");
    EXPECT_EQ(Dialogs().Texts("information"), (std::vector<std::string>{"Safe Mode successfully set to slave!"}));
    EXPECT_TRUE(Dialogs().Texts("error").empty());
    // Closing hands the edited settings to the window.
    EXPECT_EQ(child->SafeModeType, 4);
    EXPECT_EQ(child->SafeModeTime.strGetTimeString(), "01:30:00");
    EXPECT_EQ(child->Frame(0)->SafeModeSettings.substr(0, 1), "2");
    EXPECT_EQ(services.dialog.SlaveWindow, nullptr);
}

// A slave with its one extension in the second place ("F1F"), known from a
// workspace as "1FF": Get shows the extension's states in the Extension 1
// frame, and a Set right after gives the slave back exactly what it held.
TEST_F(SafeModeDialogTest, ExtensionInTheSecondPlaceKeepsTheSlavesSettings)
{
    line.AddSlave(1, 1, "F1F");
    line.SetSafeMode(1, "4005A");
    line.SetSafeStates(1, "5111222A333444");
    child->SetExtensions("1FF");
    OpenLine();
    std::string extensionStates, secondFrameStates;
    bool extensionEnabled = false, secondFrameEnabled = true;
    testsupport::ModalDriver<TSafeModeSettingsForm> driver([&](TSafeModeSettingsForm* dialog) {
        dialog->GetButtonClick();
        extensionStates = dialog->Frame(1)->GetOutputStates();
        extensionEnabled = dialog->Frame(1)->isEnabled();
        secondFrameEnabled = dialog->Frame(2)->isEnabled();
        secondFrameStates = dialog->Frame(2)->GetOutputStates();
        dialog->SetButtonClick();
        dialog->reject();
    });
    child->SafeModeSettingsMenuItemClick();
    EXPECT_TRUE(Dialogs().Texts("error").empty()) << Dialogs().Texts("error").front();
    EXPECT_EQ(Dialogs().Texts("information"), (std::vector<std::string>{"Safe Mode successfully set to slave!"}));
    EXPECT_EQ(child->Poller.BlockTypes, "F1F");
    EXPECT_EQ(extensionStates, "A333444");
    EXPECT_TRUE(extensionEnabled);
    EXPECT_FALSE(secondFrameEnabled);
    EXPECT_NE(secondFrameStates, "A333444");
    // The slave's settings are unchanged.
    EXPECT_EQ(line.SafeMode(1), "4005A");
    EXPECT_EQ(line.SafeStates(1), "5111222A333444");
    EXPECT_EQ(line.Counts(1).refused, 0u);
    EXPECT_EQ(child->Frame(1)->SafeModeSettings, "A333444");
}

}  // namespace
