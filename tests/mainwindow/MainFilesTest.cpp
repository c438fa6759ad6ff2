// The station's files as the main window keeps them: Settings.dat at start,
// while running and after the close; the auto-boot rules; workspaces saved
// and loaded again with their slaves, connections and program ID; damaged
// files; the debug copies.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <ostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "alarms/Form_SendEMail.h"
#include "app/Form_Settings.h"
#include "app/SlaveFrame.h"
#include "app/VarixPort.h"
#include "app/VarixRoute.h"
#include "comm/ComPortConnection.h"
#include "comm/BasicLog.h"
#include "comm/CommStack.h"
#include "components/CommPort.h"
#include "components/Protector.h"
#include "components/Xmlfile.h"
#include "core/Definitions.h"
#include "core/DovraHex.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "mainwindow/StationTestSupport.h"
#include "support/Wait.h"
#include "tools/Form_ActionLog.h"

using namespace std::chrono_literals;
using testsupport::WaitFor;
using PI = TSlaveFrameModel::PortIndex;

namespace {

// A container sealed as the station seals its settings or workspace files.
TProtector Container(bool settings)
{
    TDefinitionBuffers keys;
    keys.FillMainWindowBuffers();
    TProtector container;
    container.UseFileID = true;
    container.CompressData = true;
    container.Key = settings ? keys.SettingsKey : keys.WorkspaceKey;
    container.FileID = settings ? "Kestrvia PC Pro Settings File" : "Kestrovia PC Pro Workspace File";
    return container;
}

// The document inside a sealed file; empty when the container rejects it.
std::unique_ptr<TXMLFile> ReadSealed(const std::string& path, bool settings)
{
    TProtector container = Container(settings);
    container.LoadFromFile(path);
    auto document = std::make_unique<TXMLFile>();
    if (container.ValidKeyFile()) document->LoadFromString(container.Data());
    return document;
}

void WriteSealed(const std::string& path, TXMLFile& document, bool settings)
{
    Container(settings).SaveToFile(path, document.strGetAsText());
}

std::vector<std::string> TopLevelNames(const TXMLFile& document)
{
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < document.u32GetNodeCount(); ++i) names.push_back(document[i]->Name);
    return names;
}

class MainFilesTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::Dialogs().Clear(); }
    void TearDown() override { DestroyApplicationForms(); }

    // Creates the windows and shows the main window in the test's directory;
    // prepare runs before the first show.
    void Start(const std::function<void(TMainForm*)>& prepare = {})
    {
        stationtest::StartStation(directory.Path().string(), prepare);
        main = MainForm;
        ASSERT_TRUE(main->WasShown());
    }
    void Stop()
    {
        main->close();
        DestroyApplicationForms();
        main = nullptr;
    }
    std::string SettingsPath() const { return directory.File("Settings.dat"); }
    TComPortConnection* Connection(int port) const
    {
        return main->ComPort->GetConnection("ComPort" + std::to_string(port));
    }

    testsupport::TestDirectory directory{"mainfiles"};
    TMainForm* main = nullptr;
};

TEST_F(MainFilesTest, FirstStartWritesEveryKeyAndTheCloseMarksAGoodShutdown)
{
    Start();
    auto running = ReadSealed(SettingsPath(), true);
    EXPECT_EQ(TopLevelNames(*running), (std::vector<std::string>{"FILE_ID", "AUTO_BOOT", "ALARM", "EMAIL", "LAYOUT",
                                                                  "PRO_NETWORK", "ROUTE", "SECURITY", "NET_PORT",
                                                                  "COM_PORT"}));
    EXPECT_EQ((*running)["FILE_ID"]->strGetAttributeValue("NAME", ""), "Dovra Varix PC Pro Settings File");
    TXMLNode* autoBoot = (*running)["AUTO_BOOT"];
    std::vector<std::string> keys;
    for (std::uint32_t i = 0; i < autoBoot->u32GetAttributeCount(); ++i) keys.push_back(autoBoot->GetAttributeAt(i)->Name);
    EXPECT_EQ(keys, (std::vector<std::string>{"ENABLED", "WP_FILE_NAME", "ENABLED_NORMAL", "SHOW_DIALOG",
                                              "GOOD_SHUTDOWN"}));
    EXPECT_EQ(autoBoot->strGetAttributeValue("GOOD_SHUTDOWN", ""), "0");
    EXPECT_EQ((*running)["ALARM"]->strGetAttributeValue("ALARM_TIME", ""), "2000");
    EXPECT_EQ((*running)["LAYOUT"]->strGetAttributeValue("SHOW_PORT_TOOLBAR", ""), "1");
    EXPECT_EQ((*running)["PRO_NETWORK"]->strGetAttributeValue("NETWORK_PORT", ""), "3200");
    // The e-mail window took its sender from the applied settings.
    EXPECT_EQ(SendEMailForm->SenderAddress, (*running)["EMAIL"]->strGetAttributeValue("SENDER_ADDRESS", "-"));
    EXPECT_FALSE(SendEMailForm->SenderAddress.empty());
    ASSERT_NE((*running)["COM_PORT"]->GetNode("CONNECTION_LIST"), nullptr);
    EXPECT_EQ((*running)["COM_PORT"]->GetNode("CONNECTION_LIST")->u32GetNodeCount(), 8u);
    // A container with another file identifier does not take the file.
    TProtector other = Container(true);
    other.FileID = "Dovra Varix PC Pro Settings File";
    other.LoadFromFile(SettingsPath());
    EXPECT_FALSE(other.ValidKeyFile());

    Stop();
    auto closed = ReadSealed(SettingsPath(), true);
    EXPECT_EQ((*closed)["AUTO_BOOT"]->strGetAttributeValue("GOOD_SHUTDOWN", ""), "1");
    EXPECT_TRUE(testsupport::Dialogs().Texts("question").empty());
}

// A Settings.dat that cannot be read is kept aside under a name of its own,
// named in a note that waits for nobody, before the defaults are written.
struct DamagedSettingsCase {
    const char* name;
    std::function<void(const std::string& path)> make;
};
void PrintTo(const DamagedSettingsCase& c, std::ostream* os) { *os << c.name; }

class DamagedSettings : public MainFilesTest, public ::testing::WithParamInterface<DamagedSettingsCase> {};

TEST_P(DamagedSettings, AreKeptAsideAndNamedBeforeTheDefaults)
{
    GetParam().make(SettingsPath());
    const std::string before = std::filesystem::is_regular_file(SettingsPath()) ? testsupport::ReadFileBytes(SettingsPath())
                                                                                : std::string();
    Start();
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty()) << "a start never waits for a person";
    EXPECT_EQ(ReadSealed(SettingsPath(), true)->u32GetNodeCount(), 10u) << "the defaults, in a fresh file";
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(directory.Path()))
        if (entry.path().filename().string().rfind("Settings.dat.damaged-", 0) == 0) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    if (std::filesystem::is_regular_file(aside[0])) {
        EXPECT_EQ(testsupport::ReadFileBytes(aside[0].string()), before);
    }
    ASSERT_TRUE(WaitFor([&] { return main->NoteBox() && main->NoteBox()->isVisible(); }, 30s));
    EXPECT_NE(main->NoteBox()->text().indexOf(QString::fromStdString(aside[0].string())), -1)
        << main->NoteBox()->text().toStdString();
    EXPECT_FALSE(main->NoteBox()->isModal());
    Stop();
    // The next start reads what this one wrote, without a note.
    Start();
    EXPECT_EQ(main->NoteBox(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    MainFiles, DamagedSettings,
    ::testing::Values(
        DamagedSettingsCase{"Garbage", [](const std::string& p) { std::ofstream(p, std::ios::binary) << "garbage"; }},
        DamagedSettingsCase{"Empty", [](const std::string& p) { std::ofstream(p, std::ios::binary); }},
        DamagedSettingsCase{"SealedForWorkspaces",
                            [](const std::string& p) {
                                TXMLFile document;
                                document.AddNode("LAYOUT")->AddAttribute("SHOW_PORT_TOOLBAR", "0");
                                WriteSealed(p, document, false);
                            }},
        // Not a file that can be read (as root, no permission bits stop a read).
        DamagedSettingsCase{"Unreadable", [](const std::string& p) { std::filesystem::create_directory(p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A save killed half-way leaves its temporary file in the program folder;
// the next start removes it, and only it.
TEST_F(MainFilesTest, StartRemovesTheTemporaryFilesOfKilledSaves)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string orphan = directory.File("Settings.dat.tmp" + std::to_string(child) + "_0");
    const std::string workspaceOrphan = directory.File("plant.vwp.tmp" + std::to_string(child) + "_4");
    const std::string other = directory.File("notes.tmp");
    for (const std::string& path : {orphan, workspaceOrphan, other}) std::ofstream(path) << "half a save";
    Start();
    EXPECT_FALSE(std::filesystem::exists(orphan));
    EXPECT_FALSE(std::filesystem::exists(workspaceOrphan));
    EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(MainFilesTest, SettingsWithMissingNodesAndKeysStartTheStation)
{
    // Only a LAYOUT node, hiding the tool bar; everything else missing.
    TXMLFile document;
    document.AddNode("LAYOUT")->AddAttribute("SHOW_PORT_TOOLBAR", "0");
    document.AddNode("ALARM")->AddAttribute("ALARM_TIME", "0");
    WriteSealed(SettingsPath(), document, true);
    Start();
    EXPECT_FALSE(main->PortToolBar()->isVisibleTo(main));
    EXPECT_EQ(Connection(1)->AlarmTime, 2000u);
    EXPECT_EQ(main->AutoBootRequested, 0);
}

struct AutoBootCase {
    const char* name;
    const char* goodShutdown;  // null: key missing
    const char* enabled;
    const char* enabledNormal;
    const char* showDialog;
    int answer;  // -1: no question expected, 0 No, 1 Yes
    bool loads;
};
void PrintTo(const AutoBootCase& c, std::ostream* os) { *os << c.name; }

class AutoBoot : public MainFilesTest, public ::testing::WithParamInterface<AutoBootCase> {};

TEST_P(AutoBoot, RulesOfTheStart)
{
    const auto& c = GetParam();
    // A workspace with one slave, saved by a station run before.
    Start();
    main->CreateSlave(1);
    const std::string workspace = directory.File("boot.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    Stop();

    TXMLFile settings;
    TXMLNode* node = settings.AddNode("AUTO_BOOT");
    node->AddAttribute("WP_FILE_NAME", workspace);
    if (c.enabled) node->AddAttribute("ENABLED", c.enabled);
    if (c.enabledNormal) node->AddAttribute("ENABLED_NORMAL", c.enabledNormal);
    if (c.showDialog) node->AddAttribute("SHOW_DIALOG", c.showDialog);
    if (c.goodShutdown) node->AddAttribute("GOOD_SHUTDOWN", c.goodShutdown);
    WriteSealed(SettingsPath(), settings, true);
    testsupport::Dialogs().Clear();
    if (c.answer >= 0) testsupport::Dialogs().QueueAnswer(c.answer == 1);
    Start();
    EXPECT_EQ(testsupport::Dialogs().Texts("question").size(), c.answer >= 0 ? 1u : 0u);
    EXPECT_EQ(main->SlaveList->GetCount(), c.loads ? 1u : 0u);
    EXPECT_EQ(TMainForm::AutoBootDecision(c.goodShutdown ? std::atoi(c.goodShutdown) : 0,
                                          c.enabled ? std::atoi(c.enabled) : 0,
                                          c.enabledNormal ? std::atoi(c.enabledNormal) : 0,
                                          c.showDialog ? std::atoi(c.showDialog) : 0, [&] { return c.answer == 1; }),
              c.loads ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    MainFiles, AutoBoot,
    ::testing::Values(AutoBootCase{"CrashEnabled", "0", "1", "1", "1", -1, true},
                      AutoBootCase{"CrashNotEnabled", "0", "0", "1", "1", -1, false},
                      AutoBootCase{"NormalAskedYes", "1", "0", "1", "1", 1, true},
                      AutoBootCase{"NormalAskedNo", "1", "1", "1", "1", 0, false},
                      AutoBootCase{"NormalWithoutQuestion", "1", "0", "1", "0", -1, true},
                      AutoBootCase{"NormalNotEnabled", "1", "1", "0", "1", -1, false},
                      // Missing keys read as 0: a crash without ENABLED loads nothing.
                      AutoBootCase{"KeysMissing", nullptr, nullptr, nullptr, nullptr, -1, false},
                      AutoBootCase{"OnlyEnabledAfterACrash", nullptr, "1", nullptr, nullptr, -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The station's log holds a line with text.
bool StationLogHas(TMainForm* main, const std::string& text)
{
    TBasicLog* log = main->CommStack->Log;
    for (std::uint32_t i = 0; log && i < log->GetCount(); ++i)
        if (log->GetItem(i)->Text.find(text) != std::string::npos) return true;
    return false;
}

// Settings.dat of an unattended start: after a crash or a normal end alike
// the workspace is loaded without a question.
void WriteAutoBootSettings(const std::string& path, const std::string& workspace)
{
    TXMLFile settings;
    TXMLNode* node = settings.AddNode("AUTO_BOOT");
    node->AddAttribute("ENABLED", "1");
    node->AddAttribute("WP_FILE_NAME", workspace);
    node->AddAttribute("ENABLED_NORMAL", "1");
    node->AddAttribute("SHOW_DIALOG", "0");
    node->AddAttribute("GOOD_SHUTDOWN", "0");
    WriteSealed(path, settings, true);
}

// An unattended start whose workspace is away (a share not yet mounted) or
// damaged: the start completes with a note and keeps the setting, and the
// next start, with the file back, loads it.
class AutoBootAway : public MainFilesTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AutoBootAway, StartGoesOnAndTheNextStartLoadsTheWorkspace)
{
    const bool damaged = GetParam();
    Start();
    main->CreateSlave(1);
    const std::string workspace = directory.File("shared.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    Stop();
    const std::string good = testsupport::ReadFileBytes(workspace);
    WriteAutoBootSettings(SettingsPath(), workspace);
    if (damaged) {
        std::string bytes = good;
        bytes[bytes.size() / 2] ^= 0x55;
        std::ofstream(workspace, std::ios::binary | std::ios::trunc) << bytes;
    } else {
        std::filesystem::remove(workspace);
    }

    testsupport::Dialogs().Clear();
    Start();
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty()) << "a start never waits for a person";
    EXPECT_EQ(main->SlaveList->GetCount(), 0u);
    ASSERT_TRUE(WaitFor([&] { return main->NoteBox() && main->NoteBox()->isVisible(); }, 30s));
    EXPECT_NE(main->NoteBox()->text().indexOf(QString::fromStdString(workspace)), -1);
    EXPECT_TRUE(StationLogHas(main, workspace));
    auto keptSetting = [&] {
        const auto document = ReadSealed(SettingsPath(), true);
        TXMLNode* boot = (*document)["AUTO_BOOT"];
        return boot && boot->strGetAttributeValue("WP_FILE_NAME", "") == workspace &&
               boot->strGetAttributeValue("ENABLED", "") == "1" &&
               boot->strGetAttributeValue("ENABLED_NORMAL", "") == "1";
    };
    EXPECT_TRUE(keptSetting()) << "while running";
    Stop();
    EXPECT_TRUE(keptSetting()) << "after the close";

    std::ofstream(workspace, std::ios::binary | std::ios::trunc) << good;
    testsupport::Dialogs().Clear();
    Start();
    EXPECT_EQ(main->SlaveList->GetCount(), 1u);
    EXPECT_EQ(main->NoteBox(), nullptr);
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
}

INSTANTIATE_TEST_SUITE_P(MainFiles, AutoBootAway, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Damaged" : "Missing"); });

// The auto-boot workspace streams its value log into a file that is gone:
// the start completes without asking for a file, streaming stays off and the
// station's log says why.
TEST_F(MainFilesTest, AutoBootWithItsValueLogFileGoneAsksNobody)
{
    Start();
    main->CreateSlave(1);
    const std::string valueLog = directory.File("stream.log");
    std::ofstream(valueLog, std::ios::binary);
    ActionLogForm->SetLogFileName(valueLog);
    ActionLogForm->StreamToFileCheck()->setChecked(true);
    ASSERT_TRUE(ActionLogForm->Log().StreamToFile);
    const std::string workspace = directory.File("streams.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    Stop();
    std::filesystem::remove(valueLog);
    WriteAutoBootSettings(SettingsPath(), workspace);

    testsupport::Dialogs().Clear();
    bool asked = false;
    Start([&](TMainForm*) {
        ActionLogForm->Log().SaveLogDialog = [&] {
            asked = true;
            return std::string();
        };
    });
    EXPECT_FALSE(asked);
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    EXPECT_EQ(main->SlaveList->GetCount(), 1u);
    EXPECT_FALSE(ActionLogForm->Log().StreamToFile);
    EXPECT_FALSE(ActionLogForm->StreamToFileCheck()->isChecked());
    EXPECT_TRUE(StationLogHas(main, valueLog));
    EXPECT_TRUE(ActionLogForm->Log().Logging);
}

TEST_F(MainFilesTest, WorkspaceRoundTripKeepsSlavesConnectionsAndProgramId)
{
    sim::SimSlave line;
    line.AddSlave(1, 1, "1FF");
    line.AddSlave(2, 4);
    Start([&](TMainForm* m) { m->ComPort->GetConnection("ComPort2")->GetCommPort()->vSetDevicePath(line.DevicePath()); });
    main->MenuAction("MenuItem221")->trigger();
    ASSERT_TRUE(Connection(2)->GetConnected());
    Connection(3)->GetCommPort()->vSetBaudRate(br19200);
    TMDIChild* varix = main->CreateSlave(1);
    TMDIChild* nubra = main->CreateSlave(4);
    varix->SetConnectionType(1);
    nubra->SetConnectionType(1);
    varix->SetExtensions("1FF");
    varix->Frame(0)->Port(PI::DO1)->SetLabel("Pump");
    const std::string programId = main->ProgramId;
    struct Snapshot {
        std::string id, name, extensions;
        std::uint32_t address;
        std::vector<std::string> portIds;
    };
    auto snapshot = [](TMDIChild* w) {
        Snapshot s{w->SlaveId, w->SlaveName, w->Poller.Extensions, w->Poller.SlaveAddress, {}};
        for (std::uint32_t i = 0; i < 4; ++i) w->Frame(i)->GetPortIds(s.portIds, false);
        return s;
    };
    const Snapshot before[2] = {snapshot(varix), snapshot(nubra)};
    const std::string workspace = directory.File("two.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    Stop();

    // A fresh station loads it from the menu: same slaves, no port opened.
    Start([&](TMainForm* m) { m->ComPort->GetConnection("ComPort2")->GetCommPort()->vSetDevicePath(line.DevicePath()); });
    EXPECT_NE(main->ProgramId, programId);
    testsupport::Dialogs().QueueAnswer(true);
    main->OpenWorkspaceDialog = [&] { return workspace; };
    main->MenuAction("MenuItem16")->trigger();
    ASSERT_EQ(main->SlaveList->GetCount(), 2u);
    // The windows are made: the file's text is not kept for the station's life.
    EXPECT_TRUE(main->WPLoader.Data().empty());
    EXPECT_EQ(main->ProgramId, programId);
    EXPECT_EQ(main->StatusPanelText(2), "Program ID: " + programId);
    EXPECT_FALSE(Connection(2)->GetConnected());
    EXPECT_EQ(Connection(3)->GetCommPort()->tdGetBaudRate(), br19200);
    for (int i = 0; i < 2; ++i) {
        const Snapshot after = snapshot(main->SlaveList->GetData(i));
        EXPECT_EQ(after.id, before[i].id);
        EXPECT_EQ(after.name, before[i].name);
        EXPECT_EQ(after.address, before[i].address);
        EXPECT_EQ(after.extensions, before[i].extensions);
        EXPECT_EQ(after.portIds, before[i].portIds);
    }
    TMDIChild* loaded = main->SlaveList->GetData(0);
    EXPECT_EQ(loaded->Frame(0)->Port(PI::DO1)->Label, "Pump");
    EXPECT_EQ(loaded->ConnectionType, 1);
    EXPECT_TRUE(loaded->Frame(1)->Present);
    // The addresses are held again: a new slave takes the next one.
    EXPECT_EQ(main->CreateSlave(5)->Poller.SlaveAddress, 3u);
    // Loading it again from the menu gives one set of windows, not two.
    testsupport::Dialogs().QueueAnswer(true);
    main->MenuAction("MenuItem16")->trigger();
    EXPECT_EQ(main->SlaveList->GetCount(), 2u);
    Stop();

    // Auto boot of the same file reopens the port that was open.
    TXMLFile settings;
    TXMLNode* node = settings.AddNode("AUTO_BOOT");
    node->AddAttribute("WP_FILE_NAME", workspace);
    node->AddAttribute("ENABLED", "1");
    node->AddAttribute("GOOD_SHUTDOWN", "0");
    WriteSealed(SettingsPath(), settings, true);
    Start([&](TMainForm* m) { m->ComPort->GetConnection("ComPort2")->GetCommPort()->vSetDevicePath(line.DevicePath()); });
    EXPECT_EQ(main->SlaveList->GetCount(), 2u);
    EXPECT_TRUE(Connection(2)->GetConnected());
    EXPECT_FALSE(Connection(1)->GetConnected());
}

// A slave reports its one extension in the second of its places ("F1F").
// The workspace keeps the places as reported, so that after a load the first
// SET, before any read, names the places the slave has and is taken.
TEST_F(MainFilesTest, WorkspaceKeepsTheUnitPlacesTheSlaveReports)
{
    sim::SimSlave line;
    line.AddSlave(1, 1, "F1F");
    auto onLine = [&](TMainForm* m) {
        m->ComPort->GetConnection("ComPort1")->GetCommPort()->vSetDevicePath(line.DevicePath());
    };
    Start(onLine);
    main->MenuAction("MenuItem211")->trigger();
    ASSERT_TRUE(Connection(1)->GetConnected());
    TMDIChild* slave = main->CreateSlave(1);
    slave->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return slave->Poller.AnswersProcessed > 0 && !slave->Poller.Busy(); }, 30s));
    ASSERT_EQ(slave->Poller.BlockTypes, "F1F");
    const std::string workspace = directory.File("places.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    Stop();

    Start(onLine);
    testsupport::Dialogs().QueueAnswer(true);
    main->OpenWorkspaceDialog = [&] { return workspace; };
    main->MenuAction("MenuItem16")->trigger();
    ASSERT_EQ(main->SlaveList->GetCount(), 1u);
    TMDIChild* loaded = main->SlaveList->GetData(0);
    EXPECT_EQ(loaded->Poller.BlockTypes, "F1F");
    EXPECT_EQ(loaded->Poller.Extensions, "1FF");
    EXPECT_TRUE(loaded->Frame(1)->Present);
    main->MenuAction("MenuItem211")->trigger();
    ASSERT_TRUE(Connection(1)->GetConnected());
    const std::size_t heard = line.FrameCount();
    TVarixPort* output = loaded->Frame(1)->Port(PI::DO1);
    // Loaded outputs are not known to be held until a SET carrying them is
    // acknowledged; a click commands one all the same.
    EXPECT_FALSE(output->Confirmed);
    loaded->Frame(1)->OnOutputClick(loaded->Frame(1), output);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !loaded->Poller.SetPending && !loaded->Poller.Busy(); }, 30s));
    ASSERT_EQ(line.FrameCount(), heard + 1);
    EXPECT_EQ(line.Frames().back().mnemonic, "SET");
    EXPECT_EQ(line.Frames().back().text.substr(4, 3), "F1F");
    EXPECT_EQ(line.Counts(1).refused, 0u);
    EXPECT_EQ(loaded->Poller.SlaveAlarm, 0);
    EXPECT_EQ(line.OutputData(1, 2).substr(0, 1), "1");
    EXPECT_EQ(output->Value, 1u);
    EXPECT_TRUE(output->Confirmed);
    Stop();
}

// What a workspace holds of an output is not what the slave holds after the
// load: an output the slave acknowledged before the save (the slave since
// restarted, all off), or one wanted and never sent (its port was closed),
// shows unconfirmed after the load. Loading sends nothing, a read does not
// confirm it (a read's answer carries inputs only), nor a new address; the
// operator's "Send" does, once the slave acknowledges it.
struct LoadedOutputCase {
    const char* name;
    bool sentBeforeSave;
};
void PrintTo(const LoadedOutputCase& c, std::ostream* os) { *os << c.name; }

class LoadedOutputs : public MainFilesTest, public ::testing::WithParamInterface<LoadedOutputCase> {};

TEST_P(LoadedOutputs, ShowUnconfirmedUntilASetIsAcknowledged)
{
    const LoadedOutputCase& c = GetParam();
    sim::SimSlave before;
    before.AddSlave(1, 1);
    Start([&](TMainForm* m) { m->ComPort->GetConnection("ComPort1")->GetCommPort()->vSetDevicePath(before.DevicePath()); });
    TMDIChild* slave = main->CreateSlave(1);
    TVarixPort* output = slave->Frame(0)->Port(PI::DO1);
    if (c.sentBeforeSave) {
        main->MenuAction("MenuItem211")->trigger();
        ASSERT_TRUE(Connection(1)->GetConnected());
        slave->Frame(0)->OnOutputClick(slave->Frame(0), output);
        ASSERT_TRUE(testsupport::WaitFor([&] { return output->Confirmed && !slave->Poller.SetPending; }, 30s));
        ASSERT_EQ(before.OutputData(1, 0), "1000000");
    } else {
        // An action's command while the port is closed (and not opened).
        slave->PortSetupDialog = nullptr;
        output->SetValue(1);
        slave->Poller.WantOutput(output);
        slave->SendRequest(TSlavePoller::RequestSet);
        ASSERT_TRUE(slave->Poller.OutputsWanted());
        ASSERT_EQ(before.FrameCount(), 0u);
    }
    ASSERT_EQ(output->Value, 1u);
    const std::string workspace = directory.File("outputs.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    Stop();

    sim::SimSlave after;
    after.AddSlave(1, 1);
    Start([&](TMainForm* m) { m->ComPort->GetConnection("ComPort1")->GetCommPort()->vSetDevicePath(after.DevicePath()); });
    testsupport::Dialogs().QueueAnswer(true);
    main->OpenWorkspaceDialog = [&] { return workspace; };
    main->MenuAction("MenuItem16")->trigger();
    ASSERT_EQ(main->SlaveList->GetCount(), 1u);
    TMDIChild* loaded = main->SlaveList->GetData(0);
    output = loaded->Frame(0)->Port(PI::DO1);
    EXPECT_EQ(output->Value, 1u);
    EXPECT_FALSE(output->Confirmed);
    EXPECT_EQ(loaded->Poller.SlaveAlarm, 0);

    main->MenuAction("MenuItem211")->trigger();
    ASSERT_TRUE(Connection(1)->GetConnected());
    testsupport::ProcessEventsFor(400ms);
    EXPECT_EQ(after.FrameCount(), 0u);
    loaded->ManualUpdateButtonClick();
    ASSERT_TRUE(testsupport::WaitFor([&] { return loaded->Poller.AnswersProcessed > 0 && !loaded->Poller.Busy(); }, 30s));
    EXPECT_FALSE(output->Confirmed);
    EXPECT_EQ(after.OutputData(1, 0), "0000000");

    loaded->SendAnalogDataButtonClick();
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return !loaded->Poller.OutputsWanted() && !loaded->Poller.SetPending && !loaded->Poller.Busy(); }, 30s));
    EXPECT_EQ(after.OutputData(1, 0), "1000000");
    EXPECT_TRUE(output->Confirmed);
    std::vector<std::string> heard;
    for (const sim::ReceivedFrame& f : after.Frames()) heard.push_back(f.mnemonic);
    EXPECT_EQ(heard, (std::vector<std::string>{"GET", "SET"}));

    // Another address: the outputs shown are not known to be that slave's.
    loaded->SetSlaveAddress(2);
    EXPECT_FALSE(output->Confirmed);
    Stop();
}

INSTANTIATE_TEST_SUITE_P(Workspace, LoadedOutputs,
                         ::testing::Values(LoadedOutputCase{"HeldWhenSaved", true},
                                           LoadedOutputCase{"WantedAndUnsentWhenSaved", false}),
                         [](const ::testing::TestParamInfo<LoadedOutputCase>& info) { return std::string(info.param.name); });

TEST_F(MainFilesTest, DamagedWorkspacesAreReportedAndTheStationGoesOn)
{
    Start();
    main->CreateSlave(1);
    const std::string good = directory.File("good.vwp");
    ASSERT_TRUE(main->SaveWorkspace(good));
    std::string bytes = testsupport::ReadFileBytes(good);
    bytes[bytes.size() / 2] ^= 0x55;
    const std::string bad = directory.File("bad.vwp");
    std::ofstream(bad, std::ios::binary) << bytes;
    const std::string corrupted =
        "Workspace file is corrupted or is not compatible with current version of Dovra Varix PC Pro!";
    for (const std::string& name : {bad, SettingsPath()}) {
        testsupport::Dialogs().Clear();
        EXPECT_FALSE(main->LoadWorkspace(name, false)) << name;
        EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{corrupted}) << name;
    }
    // A file that cannot be read at all is named with the reason.
    const std::string missing = directory.File("missing.vwp");
    const std::string fifo = directory.File("fifo.vwp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> unreadable[] = {
        {missing, "Cannot open file '" + missing + "': No such file or directory"},
        {fifo, "Cannot open file '" + fifo + "': it is not a regular file"},
        {"/dev/zero", "Cannot open file '/dev/zero': it is not a regular file"},
    };
    for (const auto& [name, text] : unreadable) {
        testsupport::Dialogs().Clear();
        EXPECT_FALSE(main->LoadWorkspace(name, false)) << name;
        EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{text}) << name;
    }
    EXPECT_EQ(main->SlaveList->GetCount(), 1u);

    // Hostile contents: a bad program ID keeps the current one, extra
    // connections are ignored, bad slave values are tolerated.
    TXMLFile document;
    document.AddNode("PROGRAM")->AddAttribute("PROGRAM_ID", "A:BC");
    TXMLNode* list = document.AddNode("COM_PORT")->AddNode("CONNECTION_LIST");
    for (int i = 0; i < 12; ++i) list->AddNode("CONNECTION")->AddAttribute("CONNECTED", "1");
    TXMLNode* slave = document.AddNode("SLAVE_LIST")->AddNode("SLAVE");
    slave->AddAttribute("SLAVE_ID", main->ProgramId + "7777");
    slave->AddAttribute("SLAVE_ADDRESS", "9");
    slave->AddAttribute("CONNECTION_TYPE", "42");
    slave->AddAttribute("SLAVE_UPDATE_MODE", "fast");
    slave->AddAttribute("LEFT", "x");
    // Nodes of windows this station does not have are passed over.
    document.AddNode("MAP_VIEW")->AddNode("ICON")->AddAttribute("PORT_ID", "nowhere");
    const std::string hostile = directory.File("hostile.vwp");
    WriteSealed(hostile, document, false);
    const std::string id = main->ProgramId;
    testsupport::Dialogs().Clear();
    EXPECT_TRUE(main->LoadWorkspace(hostile, false));
    EXPECT_EQ(main->ProgramId, id);
    ASSERT_EQ(main->SlaveList->GetCount(), 2u);
    TMDIChild* loaded = main->SlaveList->GetData(1);
    EXPECT_EQ(loaded->Poller.SlaveAddress, 9u);
    EXPECT_EQ(loaded->ConnectionType, 0);
    EXPECT_EQ(loaded->Poller.UpdateMode, TSlavePoller::ModeManual);
    for (int p = 1; p <= 8; ++p) EXPECT_FALSE(Connection(p)->GetConnected());
}

// A hand-made workspace whose slave name holds a raw "<": the load keeps
// what came before that line, says at which line it stopped, and takes
// nothing after it silently.
TEST_F(MainFilesTest, AWorkspaceThatStopsParsingSaysWhereAndWhatWasKept)
{
    Start();
    ASSERT_TRUE(main->CreateSlave(1) && main->CreateSlave(1));
    const std::string workspace = directory.File("hand.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    auto document = ReadSealed(workspace, false);
    document->GetNode("ACTION_LOG", true)->GetAttribute("FORCE_LOG", true)->Value = "1";
    std::string text = document->strGetAsText();
    // The second slave's name, written by hand.
    const std::size_t list = text.find("<SLAVE_LIST>");
    const std::size_t slave = text.find("<SLAVE>", text.find("<SLAVE>", list) + 1);
    const std::size_t second = text.find("<NAME>", slave);
    ASSERT_TRUE(list != std::string::npos && slave != std::string::npos && second < text.find("</SLAVE>", slave));
    text.replace(second, text.find("</NAME>", second) - second, "<NAME>Pump <2>");
    const std::uint32_t line =
        static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(second), '\n')) + 1;
    Container(false).SaveToFile(workspace, text);
    main->CloseLocalSlaves();
    ActionLogForm->SetForceLog(false);

    testsupport::Dialogs().Clear();
    EXPECT_TRUE(main->LoadWorkspace(workspace, false));
    EXPECT_EQ(main->ChildWindowCount(), 2);
    EXPECT_FALSE(ActionLogForm->Log().ForceLog) << "nothing after the line is taken";
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"The workspace " + workspace + " could not be read past line " +
                                       std::to_string(line) +
                                       " (a value there holds a \"<\" or \">\"). What came before it was loaded "
                                       "(2 slaves); the rest of the file was left out."});
}

// An unattended start meets files nobody checked: it asks nobody, notes
// each in a box that does not wait and in the station's log, and goes on.
struct UnattendedCase {
    const char* name;
    std::function<void(const std::string& workspace, const std::string& programDirectory)> prepare;
    const char* note;  // a part of the note
};
void PrintTo(const UnattendedCase& c, std::ostream* os) { *os << c.name; }

class UnattendedStartNotes : public MainFilesTest, public ::testing::WithParamInterface<UnattendedCase> {};

TEST_P(UnattendedStartNotes, NobodyIsAskedAndTheLogSaysWhy)
{
    const UnattendedCase& c = GetParam();
    Start();
    ASSERT_TRUE(main->CreateSlave(1));
    const std::string workspace = directory.File("unattended.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    Stop();
    WriteAutoBootSettings(SettingsPath(), workspace);
    c.prepare(workspace, directory.Path().string());

    testsupport::Dialogs().Clear();
    Start();
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty()) << "a start never waits for a person";
    ASSERT_TRUE(WaitFor([&] { return main->NoteBox() && main->NoteBox()->isVisible(); }, 30s));
    EXPECT_NE(main->NoteBox()->text().indexOf(QString::fromStdString(c.note)), -1)
        << main->NoteBox()->text().toStdString();
    EXPECT_FALSE(main->NoteBox()->isModal());
    EXPECT_TRUE(StationLogHas(main, c.note));
}

INSTANTIATE_TEST_SUITE_P(
    MainFiles, UnattendedStartNotes,
    ::testing::Values(
        UnattendedCase{"WorkspaceIsADevice",
                       [](const std::string& workspace, const std::string&) {
                           std::filesystem::remove(workspace);
                           std::filesystem::create_symlink("/dev/zero", workspace);
                       },
                       "it is not a regular file"},
        UnattendedCase{"WorkspaceIsTooLarge",
                       [](const std::string& workspace, const std::string&) {
                           std::filesystem::resize_file(workspace, std::uintmax_t{65} << 20);  // sparse
                       },
                       "it is larger than 67108864 bytes"},
        UnattendedCase{"WorkspaceOfMoreSlavesThanPlaces",
                       [](const std::string& workspace, const std::string&) {
                           auto document = ReadSealed(workspace, false);
                           TXMLNode* slaves = document->GetNode("SLAVE_LIST");
                           for (int i = 1; i < MaxSlaveCount + 4; ++i)
                               slaves->AddNode("SLAVE")->AddAttribute(
                                   "SLAVE_ID", "A0A0" + DovraBase::IntToHexFixed(0x1000 + i, 4));
                           WriteSealed(workspace, *document, false);
                       },
                       "Maximum number of slaves exceeded! The auto-boot workspace"},
        UnattendedCase{"HelpFileIsAFolder",
                       [](const std::string&, const std::string& programDirectory) {
                           std::filesystem::create_directory(std::filesystem::path(programDirectory) / HelpFileName);
                       },
                       "cannot be loaded! The station started without its help texts."}),
    [](const auto& info) { return std::string(info.param.name); });

// A workspace may name one slave identifier twice (or leave it empty twice):
// closing the windows must take each one's own entry off the slave list, or
// a freed window stays listed for the next walk of the list.
TEST_F(MainFilesTest, SlavesSharingAnIdentifierCloseCleanly)
{
    Start();
    for (const std::string& id : {main->ProgramId + "1234", std::string()}) {
        SCOPED_TRACE("identifier '" + id + "'");
        TXMLFile document;
        TXMLNode* slaves = document.AddNode("SLAVE_LIST");
        for (int i = 0; i < 2; ++i) {
            TXMLNode* slave = slaves->AddNode("SLAVE");
            slave->AddAttribute("SLAVE_ID", id);
            slave->AddAttribute("SLAVE_ADDRESS", std::to_string(i + 1));
        }
        const std::string file = directory.File("twice.vwp");
        WriteSealed(file, document, false);
        ASSERT_TRUE(main->LoadWorkspace(file, false));
        ASSERT_EQ(main->SlaveList->GetCount(), 2u);
        main->CloseLocalSlaves();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(main->SlaveList->GetCount(), 0u);
        // A second load walks the list (the value log clears every window's lines).
        ASSERT_TRUE(main->LoadWorkspace(file, false));
        main->CloseLocalSlaves();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(main->SlaveList->GetCount(), 0u);
    }
}

// A workspace load and Close All Slaves refresh the tools' port lists once,
// after the last window, however many windows there are.
TEST_F(MainFilesTest, LoadAndCloseAllRefreshThePortListsOnce)
{
    Start();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(main->CreateSlave(1));
    const std::string workspace = directory.File("four.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    QComboBox* slaves = ActionLogForm->SlaveListCombo();
    EXPECT_EQ(slaves->count(), 5);

    std::uint32_t before = main->SlaveListRefreshes;
    testsupport::Dialogs().QueueAnswer(true);  // "Are you sure you want to close all slaves?"
    main->MenuAction("MenuItem13")->trigger();
    EXPECT_EQ(main->SlaveList->GetCount(), 0u);
    EXPECT_EQ(main->SlaveListRefreshes - before, 1u);
    EXPECT_EQ(slaves->count(), 1);

    before = main->SlaveListRefreshes;
    ASSERT_TRUE(main->LoadWorkspace(workspace, false));
    EXPECT_EQ(main->SlaveList->GetCount(), 4u);
    EXPECT_EQ(main->SlaveListRefreshes - before, 1u);
    EXPECT_EQ(slaves->count(), 5);

    // A window made on its own refreshes them at once.
    before = main->SlaveListRefreshes;
    ASSERT_TRUE(main->CreateSlave(4));
    EXPECT_EQ(main->SlaveListRefreshes - before, 1u);
    EXPECT_EQ(slaves->count(), 6);
}

// The windows of a load as the MDI area holds them: slave, place and size in
// the area's order and in its activation order, the active window, and
// whether every window is enabled and counts as moved to its place (the MDI
// area places new windows clear of those).
struct AreaPicture {
    std::vector<std::string> order;
    std::vector<std::string> activationOrder;
    std::string active;
    bool allEnabled = true;
    bool allMoved = true;
    bool operator==(const AreaPicture&) const = default;
};

std::ostream& operator<<(std::ostream& out, const AreaPicture& p)
{
    for (const std::string& w : p.order) out << w << " ";
    out << "| activated:";
    for (const std::string& w : p.activationOrder) out << " " << w;
    return out << " | active " << p.active << (p.allEnabled ? "" : " | some disabled")
               << (p.allMoved ? "" : " | some not moved");
}

AreaPicture Picture(QMdiArea* area)
{
    auto describe = [](QMdiSubWindow* sub) {
        auto* child = dynamic_cast<TMDIChild*>(sub->widget());
        const QRect g = sub->geometry();
        return (child ? child->SlaveName : std::string("?")) + " \"" + sub->windowTitle().toStdString() + "\"@" +
               std::to_string(g.x()) + "," +
               std::to_string(g.y()) + "," + std::to_string(g.width()) + "x" + std::to_string(g.height());
    };
    AreaPicture p;
    for (QMdiSubWindow* sub : area->subWindowList()) {
        p.order.push_back(describe(sub));
        p.allEnabled = p.allEnabled && sub->isEnabled();
        p.allMoved = p.allMoved && sub->testAttribute(Qt::WA_Moved);
    }
    for (QMdiSubWindow* sub : area->subWindowList(QMdiArea::ActivationHistoryOrder))
        p.activationOrder.push_back(describe(sub));
    if (QMdiSubWindow* sub = area->activeSubWindow()) p.active = describe(sub);
    return p;
}

TEST_F(MainFilesTest, LoadShowsTheWindowsAsMadeAndActivatesOnlyTheLast)
{
    Start();
    const std::uint8_t types[] = {1, 4, 1, 2, 1};
    for (std::uint8_t type : types) ASSERT_TRUE(main->CreateSlave(type));
    // Places of their own, one of them overlapping another.
    const std::vector<TMDIChild*> made = main->SlaveWindows();
    TMainForm::OuterWindow(made[1])->move(400, 20);
    TMainForm::OuterWindow(made[3])->move(410, 30);
    TMainForm::OuterWindow(made[4])->move(5, 300);
    testsupport::ProcessEventsFor(50ms);
    const AreaPicture saved = Picture(main->MdiArea());
    ASSERT_EQ(saved.order.size(), 5u);
    EXPECT_EQ(saved.active, saved.order.back());
    const std::string workspace = directory.File("five.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    testsupport::Dialogs().QueueAnswer(true);  // "Are you sure you want to close all slaves?"
    main->MenuAction("MenuItem13")->trigger();
    ASSERT_EQ(main->SlaveList->GetCount(), 0u);

    int activations = 0;
    QMdiSubWindow* activated = nullptr;
    const QMetaObject::Connection counting = QObject::connect(
        main->MdiArea(), &QMdiArea::subWindowActivated, [&](QMdiSubWindow* sub) {
            ++activations;
            activated = sub;
        });
    ASSERT_TRUE(main->LoadWorkspace(workspace, false));
    testsupport::ProcessEventsFor(50ms);
    QObject::disconnect(counting);

    const AreaPicture loaded = Picture(main->MdiArea());
    EXPECT_EQ(loaded, saved);
    // One activation for the whole load (each window's own made the load's
    // cost grow with the square of its windows), the last window's.
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(activated, main->MdiArea()->subWindowList().back());
    // Equal activation orders: closing the active window activates the
    // same one as it did after the making.

    // The title bars follow their windows' names.
    TMDIChild* first = main->SlaveWindows().front();
    first->SetSlaveName("Renamed");
    EXPECT_EQ(TMainForm::OuterWindow(first)->windowTitle(), QString("Renamed"));

    // A window made on its own is activated at once.
    activations = 0;
    const QMetaObject::Connection again =
        QObject::connect(main->MdiArea(), &QMdiArea::subWindowActivated, [&](QMdiSubWindow*) { ++activations; });
    TMDIChild* single = main->CreateSlave(1);
    ASSERT_TRUE(single);
    QObject::disconnect(again);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(main->MdiArea()->activeSubWindow(), TMainForm::OuterWindow(single));
}

TEST_F(MainFilesTest, DebugCopiesNeedTheFlagFile)
{
    std::filesystem::create_directory(directory.Path() / "_saves");
    Start();
    main->CreateSlave(1);
    const std::string workspace = directory.File("w.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    EXPECT_FALSE(std::filesystem::exists(workspace + ".save.xml"));
    EXPECT_FALSE(std::filesystem::exists(directory.File("_saves/Settings.save.xml")));
    std::ofstream(directory.File("Kestrovia_PC_Pro.cpp")) << "";
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    EXPECT_TRUE(std::filesystem::exists(workspace + ".save.xml"));
    EXPECT_TRUE(main->LoadWorkspace(workspace, false));
    EXPECT_TRUE(std::filesystem::exists(workspace + ".load.xml"));
    Stop();
    EXPECT_TRUE(std::filesystem::exists(directory.File("_saves/Settings.save.xml")));
    Start();
    EXPECT_TRUE(std::filesystem::exists(directory.File("_saves/Settings.load.xml")));
    // The plain copy is the document itself.
    TXMLFile copy;
    copy.LoadFromFile(directory.File("_saves/Settings.load.xml"));
    EXPECT_EQ(copy.GetNode("AUTO_BOOT")->strGetAttributeValue("GOOD_SHUTDOWN", ""), "1");
}

TEST_F(MainFilesTest, SettingsMenuAndSaveWorkspaceCommand)
{
    Start();
    // No slaves: nothing to save.
    main->MenuAction("MenuItem17")->trigger();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"There are currently no slaves open and therefor nothing to save!"});
    main->CreateSlave(1);
    const std::string workspace = directory.File("menu.vwp");
    main->SaveWorkspaceDialog = [&] { return workspace; };
    main->MenuAction("MenuItem17")->trigger();
    EXPECT_TRUE(std::filesystem::exists(workspace));

    // A settings password that the operator does not know, no read-only.
    main->SettingsDocument->GetNode("SECURITY", true)->GetAttribute("SETTINGS_PASSWORD", true)->Value = "secret";
    testsupport::Dialogs().Clear();
    testsupport::Dialogs().QueueInput(true, "guess");
    main->MenuAction("MenuItem300")->trigger();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"), std::vector<std::string>{"You are not allowed to view settings!"});
}

// The window limit holds for a workspace load: the load stops creating slave
// windows once the main window holds MaxSlaveCount child windows, says so
// once, and reads the rest of the workspace as usual.
struct SlaveLimitCase {
    const char* name;
    int openBefore;  // windows the station holds when the load begins
    int inFile;      // SLAVE nodes in the workspace
    bool fromMenu;   // the menu command, which closes the local windows first
    int expectedWindows;
    int expectedMessages;
};

void PrintTo(const SlaveLimitCase& c, std::ostream* os) { *os << c.name; }

class WorkspaceSlaveLimitTest : public MainFilesTest, public ::testing::WithParamInterface<SlaveLimitCase> {};

TEST_P(WorkspaceSlaveLimitTest, LoadStopsAtTheWindowLimit)
{
    const SlaveLimitCase& c = GetParam();
    Start();
    // Two slaves with a route between them open the file; the value log
    // switch and the route show that the parts after the slaves are read.
    // The route is written into the file: made in the editor, it would be
    // cancelled when no port can be opened.
    TMDIChild* one = main->CreateSlave(1);
    TMDIChild* two = main->CreateSlave(1);
    ASSERT_TRUE(one && two);
    const std::string workspace = directory.File("many.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    auto document = ReadSealed(workspace, false);
    TXMLNode* slaves = document->GetNode("SLAVE_LIST");
    ASSERT_NE(slaves, nullptr);
    ASSERT_EQ(slaves->u32GetNodeCount(), 2u);
    TXMLNode* route = document->GetNode("ROUTE_LIST_EDITOR", true)->GetNode("ROUTE_LIST", true)->AddNode("ROUTE");
    route->AddAttribute("SOURCE_PORT_ID", one->Frame(0)->Port(PI::DI1)->ID);
    route->AddAttribute("TARGET_PORT_ID", two->Frame(0)->Port(PI::DO1)->ID);
    for (int i = 2; i < c.inFile; ++i) {
        TXMLNode* slave = slaves->AddNode("SLAVE");
        slave->AddAttribute("SLAVE_ID", main->ProgramId + DovraBase::IntToHexFixed(0x1000 + i, 4));
        slave->AddAttribute("NAME", "Loaded " + std::to_string(i));
    }
    document->GetNode("ACTION_LOG", true)->GetAttribute("FORCE_LOG", true)->Value = "1";
    WriteSealed(workspace, *document, false);
    main->CloseLocalSlaves();
    ASSERT_EQ(main->ChildWindowCount(), 0);
    main->RouteList->Clear();
    ActionLogForm->SetForceLog(false);
    for (int i = 0; i < c.openBefore; ++i) ASSERT_TRUE(main->CreateSlave(3)) << i;
    QCoreApplication::sendPostedEvents();

    testsupport::Dialogs().Clear();
    if (c.fromMenu) {
        testsupport::Dialogs().QueueAnswer(true);
        main->OpenWorkspaceDialog = [&] { return workspace; };
        main->MenuAction("MenuItem16")->trigger();
    } else {
        ASSERT_TRUE(main->LoadWorkspace(workspace, false));
    }
    EXPECT_EQ(main->ChildWindowCount(), c.expectedWindows);
    EXPECT_EQ(main->SlaveList->GetCount(), static_cast<std::uint32_t>(c.expectedWindows));
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>(static_cast<std::size_t>(c.expectedMessages),
                                       "Maximum number of slaves exceeded!"));
    EXPECT_EQ(main->RouteList->GetCount(), 1u);
    EXPECT_TRUE(ActionLogForm->Log().ForceLog);
    // The queued events go before the windows do: each widget destroyed
    // with events still queued searches the whole queue.
    QCoreApplication::sendPostedEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Loads, WorkspaceSlaveLimitTest,
    ::testing::Values(SlaveLimitCase{"FileOf130", 0, 130, false, MaxSlaveCount, 1},
                      SlaveLimitCase{"FileOf126", 0, 126, false, MaxSlaveCount, 0},
                      SlaveLimitCase{"FileOf126OverFiveOpen", 5, 126, false, MaxSlaveCount, 1},
                      SlaveLimitCase{"MenuLoadOf126OverFiveOpen", 5, 126, true, MaxSlaveCount, 0}),
    [](const ::testing::TestParamInfo<SlaveLimitCase>& info) { return std::string(info.param.name); });

}  // namespace
