// The I/O value log in the running station: what one port update logs and
// how it is written to files, the line limits, the grid and its slave
// filter, the log file's stream and the workspace node.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <vector>

#include "app/SlaveFrame.h"
#include "components/Led.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "platform/Text.h"
#include "platform/WidgetPicture.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/ActionLog.h"
#include "units/UnitsStation.h"

using PI = TSlaveFrameModel::PortIndex;
using namespace std::chrono_literals;

namespace {

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class ActionLogTest : public unitstest::StationTest {
protected:
    void SetUp() override
    {
        unitstest::StationTest::SetUp();
        log = ActionLogForm;
        slave = main->CreateSlave(1);
        ASSERT_TRUE(slave);
    }
    // A port takes a value from its slave; the slave window tells the log.
    void Update(TMDIChild* child, std::uint32_t index, std::uint32_t value)
    {
        child->Frame(0)->Port(index)->SetValue(value);
    }
    std::vector<std::string> GridColumn(int column) const
    {
        std::vector<std::string> cells;
        QTableWidget* grid = log->LogListGrid();
        for (int r = 0; r < grid->rowCount(); ++r) {
            QTableWidgetItem* item = grid->item(r, column);
            cells.push_back(item ? platform::ToBytes(item->text()) : std::string());
        }
        return cells;
    }
    void SelectFilter(const std::string& entry)
    {
        QComboBox* combo = log->SlaveListCombo();
        combo->setCurrentIndex(combo->findText(platform::FromBytes(entry)));
        log->SlaveListComboClick();
    }

    TActionLogForm* log = nullptr;
    TMDIChild* slave = nullptr;
};

TEST_F(ActionLogTest, LinesAndTheirFileForms)
{
    slave->SetSlaveName("S");
    slave->Frame(0)->Port(PI::DI1)->SetLabel("DI1");
    const std::string file = directory.File("values.log");
    std::filesystem::remove(file);

    Update(slave, PI::DI1, 1);
    ASSERT_EQ(log->Log().LogLines.size(), 1u);
    EXPECT_EQ(log->Log().LogLines.back(), "T#LOG#S#LOG#DI1#LOG##LOG#1");

    // Saved: one TAB per separator.
    fileChoices.push_back(file);
    log->SaveLogButtonClick();
    EXPECT_EQ(testsupport::ReadFileBytes(file), "T\tS\tDI1\t\t1\r\n");
    EXPECT_EQ(log->StatusText(), "[" + file + " (12 bytes)] [View: 1 lines]");

    // Streamed: two TABs per separator, appended at the next flush.
    log->StreamToFileCheck()->setChecked(true);
    ASSERT_TRUE(log->Log().StreamToFile);
    Update(slave, PI::DI1, 0);
    Update(slave, PI::DI1, 1);
    log->LogSaveTimerTimer();
    EXPECT_EQ(testsupport::ReadFileBytes(file),
              "T\tS\tDI1\t\t1\r\nT\t\tS\t\tDI1\t\t\t\t0\r\nT\t\tS\t\tDI1\t\t\t\t1\r\n");
    EXPECT_TRUE(log->Log().StreamLines.empty());
    // The status follows the write.
    EXPECT_EQ(log->StatusText(), "[" + file + " (44 bytes)] [View: 3 lines]");

    // Analog lines carry mA and the value in user units; counters their count.
    TVarixPort* ai1 = slave->Frame(0)->Port(PI::AI1);
    ai1->SetLabel("AI1");
    ai1->SetMinValue(-20);
    ai1->SetMaxValue(80);
    Update(slave, PI::AI1, 2000);
    EXPECT_EQ(log->Log().LogLines.back(), "T#LOG#S#LOG#AI1#LOG#12.21#LOG#30.76");
    TMDIChild* counter = main->CreateSlave(5);
    counter->SetSlaveName("C");
    counter->Frame(0)->Port(PI::CI1)->SetInitialValue(3);
    Update(counter, PI::CI1, 7);
    EXPECT_EQ(log->Log().LogLines.back(), "T#LOG#C#LOG#Counter Input 1#LOG##LOG#10");
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

// A name or label holding the separator, a tab or a line break stays one
// field: the grid keeps five columns, a saved line five tab-separated fields.
TEST_F(ActionLogTest, NamesAndLabelsCannotShiftTheColumns)
{
    struct Case {
        const char* name;
        const char* label;
        const char* line;
    };
    const Case cases[] = {
        {"A#LOG#B", "DI1", "T#LOG#A B#LOG#DI1#LOG##LOG#1"},
        {"S", "in\tput", "T#LOG#S#LOG#in put#LOG##LOG#1"},
        {"S\r\nX", "DI#LOG#1\t", "T#LOG#S  X#LOG#DI 1 #LOG##LOG#1"},
        {"#LOG##LOG#", "x#LOG", "T#LOG#  #LOG#x LOG#LOG##LOG#1"},
    };
    const std::string file = directory.File("columns.log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slave->SetSlaveName(c.name);
        slave->Frame(0)->Port(PI::DI1)->SetLabel(c.label);
        Update(slave, PI::DI1, 0);
        Update(slave, PI::DI1, 1);
        EXPECT_EQ(log->Log().LogLines.back(), c.line);
        EXPECT_EQ(log->Log().GridRows({log->Log().LogLines.back()}).at(0).size(), 5u);
    }
    fileChoices.push_back(file);
    log->SaveLogButtonClick();
    const std::string saved = testsupport::ReadFileBytes(file);
    std::size_t lines = 0;
    for (std::size_t at = 0, end; (end = saved.find("\r\n", at)) != std::string::npos; at = end + 2, ++lines)
        EXPECT_EQ(std::count(saved.begin() + at, saved.begin() + end, '\t'), 4) << saved.substr(at, end - at);
    EXPECT_EQ(lines, log->Log().LogLines.size());
}

struct FilterCase {
    std::string name;
    std::uint32_t port;
    bool changed;
    bool force, digital, analog, counter, logging;
    bool logged;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class ActionLogFilterTest : public ActionLogTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ActionLogFilterTest, SwitchesChooseWhatIsLogged)
{
    const FilterCase& c = GetParam();
    TMDIChild* child = c.port == PI::CI1 ? main->CreateSlave(5) : slave;
    TVarixPort* port = child->Frame(0)->Port(c.port);
    log->SetLogging(false);
    port->SetValue(c.changed ? 0 : 1);
    log->SetForceLog(c.force);
    log->SetLogDigital(c.digital);
    log->SetLogAnalog(c.analog);
    log->SetLogCounter(c.counter);
    log->SetLogging(c.logging);
    port->SetValue(1);
    EXPECT_EQ(log->Log().LogLines.size(), c.logged ? 1u : 0u);
    EXPECT_EQ(child->SlaveLogLines.size(), c.logged ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ActionLog, ActionLogFilterTest,
    ::testing::Values(FilterCase{"ChangedDigital", PI::DI1, true, false, true, true, true, true, true},
                      FilterCase{"UnchangedDigital", PI::DI2, false, false, true, true, true, true, false},
                      FilterCase{"UnchangedDigitalForced", PI::DI2, false, true, true, true, true, true, true},
                      FilterCase{"DigitalOff", PI::DI1, true, true, false, true, true, true, false},
                      FilterCase{"AnalogOff", PI::AI1, true, true, true, false, true, true, false},
                      FilterCase{"CounterOffForced", PI::CI1, true, true, true, true, false, true, false},
                      FilterCase{"CounterOn", PI::CI1, true, false, true, true, true, true, true},
                      FilterCase{"LoggingOff", PI::AI2, true, true, true, true, true, false, false}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST_F(ActionLogTest, SharedLogKeeps501LinesEachSlave200)
{
    TMDIChild* other = main->CreateSlave(1);
    log->SetForceLog(true);
    for (std::uint32_t i = 0; i < 300; ++i) Update(slave, PI::AI1, i * 10);
    for (std::uint32_t i = 0; i < 202; ++i) Update(other, PI::AI2, i * 10);
    const TActionLog& l = log->Log();
    ASSERT_EQ(l.LogLines.size(), 501u);
    // The oldest went first: the first line left is the second one logged.
    std::vector<std::string> oldest;
    DovraBase::SplitString("#LOG#", l.LogLines.front(), oldest);
    ASSERT_EQ(oldest.size(), 5u);
    EXPECT_EQ(oldest[1], slave->Caption());
    EXPECT_EQ(oldest[3], DovraBase::FloatToStrDecimals(25.0 / 4095 * 10, 2));
    ASSERT_EQ(slave->SlaveLogLines.size(), 200u);
    ASSERT_EQ(other->SlaveLogLines.size(), 200u);
    EXPECT_EQ(other->SlaveLogLines.back(), l.LogLines.back());
    std::vector<std::string> first;
    DovraBase::SplitString("#LOG#", other->SlaveLogLines.front(), first);
    EXPECT_EQ(first[3], DovraBase::FloatToStrDecimals(25.0 / 4095 * 20, 2));
}

TEST_F(ActionLogTest, GridFilterShowsOneSlaveOrAll)
{
    TMDIChild* other = main->CreateSlave(1);
    other->SetSlaveName("Pump");
    ASSERT_EQ(log->SlaveListCombo()->count(), 3);
    EXPECT_EQ(platform::ToBytes(log->SlaveListCombo()->itemText(0)), "[All Slaves]");
    EXPECT_EQ(platform::ToBytes(log->SlaveListCombo()->itemText(2)), "Pump");
    Update(slave, PI::DI1, 1);
    Update(other, PI::DI1, 1);
    Update(slave, PI::DI2, 1);
    log->LogGridUpdateTimer();
    EXPECT_EQ(GridColumn(1), (std::vector<std::string>{slave->Caption(), "Pump", slave->Caption()}));
    EXPECT_EQ(GridColumn(2), (std::vector<std::string>{"Digital Input 1", "Digital Input 1", "Digital Input 2"}));

    SelectFilter("Pump");
    EXPECT_EQ(GridColumn(1), std::vector<std::string>{"Pump"});
    // A refill keeps the chosen slave; a renamed one falls back to all.
    log->UpdateSlaveList();
    EXPECT_EQ(GridColumn(1), std::vector<std::string>{"Pump"});
    other->SetSlaveName("Valve");
    EXPECT_EQ(log->SlaveListCombo()->currentIndex(), 0);
    EXPECT_EQ(GridColumn(1).size(), 3u);

    // Clear Log empties the grid to one empty row and every slave's lines.
    testsupport::Dialogs().QueueAnswer(true);
    log->ClearLogButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("question"), std::vector<std::string>{"Are you sure you want to clear log?"});
    EXPECT_EQ(GridColumn(1), std::vector<std::string>{""});
    EXPECT_TRUE(other->SlaveLogLines.empty());
    EXPECT_TRUE(slave->SlaveLogLines.empty());

    log->show();
    log->resize(700, 420);
    Update(slave, PI::AI1, 2500);
    Update(other, PI::AI1, 900);
    Update(slave, PI::DI3, 1);
    log->LogGridUpdateTimer();
    const QImage picture = platform::WidgetPicture(*log);
    EXPECT_TRUE(picture.save(QString::fromStdString(Artefact("action_log.png"))));
}

// The shown window, at its first size and resized a few times through the
// event loop, with a logged line: the time column is at least as wide as its
// texts (a date with its time of day), the other four share the rest of the
// grid's width, and every column shows its title.
TEST_F(ActionLogTest, ShownGridSharesItsWidthAmongReadableColumns)
{
    log->show();
    ASSERT_TRUE(testsupport::WaitFor([&] { return log->isVisible(); }));
    log->Log().TimeText = [] { return std::string("13 Dec 2026 11:23:45"); };
    Update(slave, PI::DI1, 1);
    log->LogGridUpdateTimer();
    QTableWidget& grid = *log->LogListGrid();
    ASSERT_NE(grid.item(0, 0), nullptr);
    const QString time = grid.item(0, 0)->text();
    ASSERT_TRUE(time.contains(':')) << platform::ToBytes(time) << ": no time of day";
    const QFontMetrics metrics(grid.horizontalHeader()->font());
    for (const QSize size : {log->size(), QSize(900, 500), QSize(700, 420), QSize(1100, 600)}) {
        log->resize(size);
        testsupport::ProcessEventsFor(std::chrono::milliseconds(30));
        SCOPED_TRACE(std::to_string(log->width()) + " px");
        const int all = grid.viewport()->width();
        EXPECT_GE(grid.columnWidth(0), all / 5);
        EXPECT_GE(grid.columnWidth(0), grid.fontMetrics().horizontalAdvance(time) + 6) << platform::ToBytes(time);
        int sum = 0;
        for (int c = 0; c < 5; ++c) {
            sum += grid.columnWidth(c);
            if (c > 0) {
                EXPECT_EQ(grid.columnWidth(c), (all - grid.columnWidth(0)) / 4) << c;
            }
            EXPECT_GT(grid.columnWidth(c), metrics.horizontalAdvance(grid.horizontalHeaderItem(c)->text()))
                << platform::ToBytes(grid.horizontalHeaderItem(c)->text());
        }
        EXPECT_LE(sum, all);
        EXPECT_GT(sum, all - 5);
    }
    log->hide();
}

TEST_F(ActionLogTest, SaveAndClearDropTheLinesWaitingForTheStream)
{
    const std::string file = directory.File("stream.log");
    fileChoices.push_back(file);
    log->StreamToFileCheck()->setChecked(true);
    ASSERT_TRUE(std::filesystem::exists(file));
    Update(slave, PI::DI1, 1);
    ASSERT_EQ(log->Log().StreamLines.size(), 1u);
    // Save Log writes the line; the flush must not write it once more.
    testsupport::Dialogs().QueueAnswer(true);
    fileChoices.push_back(file);
    log->SaveLogButtonClick();
    EXPECT_EQ(testsupport::Dialogs().Texts("question").back(),
              "File already exists. Do you want to overwrite selected log file?");
    log->LogSaveTimerTimer();
    EXPECT_EQ(testsupport::ReadFileBytes(file), "T\t" + slave->Caption() + "\tDigital Input 1\t\t1\r\n");

    // Clear Log while streaming empties the file; nothing comes back.
    Update(slave, PI::DI1, 0);
    testsupport::Dialogs().QueueAnswer(true);
    log->ClearLogButtonClick();
    log->LogSaveTimerTimer();
    EXPECT_EQ(testsupport::ReadFileBytes(file), "");
    EXPECT_TRUE(log->Log().StreamToFile);

    // Clear Log File asks first.
    Update(slave, PI::DI1, 1);
    log->LogSaveTimerTimer();
    testsupport::Dialogs().QueueAnswer(false);
    log->ClearLogFileButtonClick();
    EXPECT_NE(testsupport::ReadFileBytes(file), "");
    testsupport::Dialogs().QueueAnswer(true);
    log->ClearLogFileButtonClick();
    EXPECT_EQ(testsupport::ReadFileBytes(file), "");
    EXPECT_EQ(log->StatusText(), "[" + file + " (0 bytes)] [View: 1 lines]");
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

// Hidden, the window keeps logging but runs no grid timer; a show fills the
// grid at once with what came meanwhile, and a hide stops the redraws again.
TEST_F(ActionLogTest, HiddenWindowFillsItsGridWhenShown)
{
    ASSERT_FALSE(log->isVisible());
    EXPECT_FALSE(log->LogGridUpdate.isActive());
    EXPECT_FALSE(log->LogSaveTimer.isActive()) << "no stream";
    Update(slave, PI::DI1, 1);
    Update(slave, PI::DI2, 1);
    EXPECT_FALSE(log->LogGridUpdate.isActive());
    EXPECT_FALSE(log->LogSaveTimer.isActive()) << "no stream";
    EXPECT_NE(GridColumn(2), (std::vector<std::string>{"Digital Input 1", "Digital Input 2"}));
    log->show();
    EXPECT_TRUE(log->LogGridUpdate.isActive());
    EXPECT_EQ(GridColumn(2), (std::vector<std::string>{"Digital Input 1", "Digital Input 2"}));
    Update(slave, PI::DI3, 1);
    EXPECT_TRUE(testsupport::WaitFor([&] { return GridColumn(2).size() == 3u; }, 30s)) << "the timer redraws";
    log->hide();
    EXPECT_FALSE(log->LogGridUpdate.isActive());
}

TEST_F(ActionLogTest, CloseWritesWhatWaitsForTheStreamAndStopsTheTimers)
{
    const std::string file = directory.File("close.log");
    fileChoices.push_back(file);
    log->StreamToFileCheck()->setChecked(true);
    log->show();
    ASSERT_TRUE(log->LogGridUpdate.isActive());
    EXPECT_FALSE(log->LogSaveTimer.isActive()) << "nothing waits for the file yet";
    Update(slave, PI::DI2, 1);
    ASSERT_TRUE(log->LogSaveTimer.isActive());
    const std::string line = "T\t\t" + slave->Caption() + "\t\tDigital Input 2\t\t\t\t1\r\n";
    main->close();
    EXPECT_EQ(testsupport::ReadFileBytes(file), line);
    EXPECT_FALSE(log->LogSaveTimer.isActive());
    EXPECT_FALSE(log->LogGridUpdate.isActive());
}

TEST_F(ActionLogTest, StreamIntoAFileThatWentAway)
{
    const std::string file = directory.File("gone.log");
    WriteFileBytes(file, "old\r\n");
    // Streaming into an existing file: kept on No, lines appended.
    fileChoices.push_back(file);
    testsupport::Dialogs().QueueAnswer(false);
    log->StreamToFileCheck()->setChecked(true);
    EXPECT_EQ(testsupport::Dialogs().Texts("question"),
              std::vector<std::string>{"File already exists. Do you want to clear current log file?"});
    ASSERT_TRUE(log->StreamToFileCheck()->isChecked());
    Update(slave, PI::DI4, 1);
    std::filesystem::remove(file);
    log->LogSaveTimerTimer();
    EXPECT_EQ(testsupport::Dialogs().Texts("error"),
              std::vector<std::string>{"Error during streamed log! Setting stream to off."});
    EXPECT_FALSE(log->StreamToFileCheck()->isChecked());
    EXPECT_EQ(log->Log().StreamLines.size(), 1u);

    // A cancelled file choice leaves streaming off.
    fileChoices.push_back("");
    log->StreamToFileCheck()->setChecked(true);
    EXPECT_FALSE(log->StreamToFileCheck()->isChecked());
}

// The status shows the size the log kept while writing: logging lines never
// opens the file (a streamed log logs many lines a second). Here the file is
// replaced behind the log's back by a larger one, and the status goes on
// showing what the log wrote until its next flush appends.
TEST_F(ActionLogTest, StatusFollowsEachWriteWithoutReadingTheFile)
{
    const std::string file = directory.File("stream.log");
    WriteFileBytes(file, "12345");
    log->SetLogFileName(file);
    EXPECT_EQ(log->StatusText(), "[" + file + " (5 bytes)] [View: 0 lines]");
    log->StreamToFileCheck()->setChecked(true);
    ASSERT_TRUE(log->Log().StreamToFile);

    slave->SetSlaveName("S");
    Update(slave, PI::DI1, 1);
    log->LogSaveTimerTimer();
    const std::size_t written = testsupport::ReadFileBytes(file).size();
    ASSERT_GT(written, 5u);
    EXPECT_EQ(log->StatusText(), "[" + file + " (" + std::to_string(written) + " bytes)] [View: 1 lines]");

    WriteFileBytes(file, std::string(1000, 'x'));
    for (int i = 0; i < 20; ++i) Update(slave, PI::DI1, static_cast<std::uint32_t>(i % 2 == 0 ? 0 : 1));
    EXPECT_EQ(log->StatusText(), "[" + file + " (" + std::to_string(written) + " bytes)] [View: 21 lines]");
    log->LogSaveTimerTimer();
    EXPECT_EQ(log->StatusText(),
              "[" + file + " (" + std::to_string(testsupport::ReadFileBytes(file).size()) + " bytes)] [View: 21 lines]");
    EXPECT_GT(testsupport::ReadFileBytes(file).size(), 1000u);
    EXPECT_TRUE(testsupport::Dialogs().Texts("error").empty());
}

TEST_F(ActionLogTest, LoggingIsOnFromTheStartAndTheLedToggles)
{
    main->MenuAction("MenuItem31")->trigger();
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->windowTitle().toStdString(), "Action Log");
    EXPECT_EQ(log->LogChangesLed()->LedText(), "Loggin [ON]");
    EXPECT_EQ(log->ForceLogButton()->LedText(), "Force loggin on every update [OFF]");
    EXPECT_EQ(log->LogCounterButton()->LedText(), "Log Counter [ON]");
    EXPECT_EQ(log->StatusText(), "[No file] [View: 0 lines]");
    log->LogButtonPressed();
    EXPECT_EQ(log->LogChangesLed()->LedText(), "Loggin [OFF]");
    EXPECT_FALSE(log->LogChangesLed()->bGetLedState());
    Update(slave, PI::DI1, 1);
    EXPECT_TRUE(log->Log().LogLines.empty());
}

TEST_F(ActionLogTest, WorkspaceNodeAndLoad)
{
    const std::string file = directory.File("ws.log");
    WriteFileBytes(file, "");
    log->SetLogFileName(file);
    log->SetForceLog(true);
    log->SetLogAnalog(false);
    log->setGeometry(40, 50, 600, 410);
    TXMLFile document;
    TXMLNode* node = document.AddNode("ACTION_LOG");
    log->WriteXML(node);
    std::vector<std::string> keys;
    for (std::uint32_t i = 0; i < node->u32GetAttributeCount(); ++i) keys.push_back(node->GetAttributeAt(i)->Name);
    EXPECT_EQ(keys, (std::vector<std::string>{"TOP", "LEFT", "WIDTH", "HEIGHT", "VISIBLE", "LOG_FILENAME",
                                              "STREAM_TO_FILE", "LOG_CHANGES", "FORCE_LOG", "LOG_DIGITAL",
                                              "LOG_ANALOG", "LOG_COUNTER"}));
    EXPECT_EQ(node->strGetAttributeValue("LOG_FILENAME", "?"), file);
    EXPECT_EQ(node->strGetAttributeValue("FORCE_LOG", "?"), "1");
    EXPECT_EQ(node->strGetAttributeValue("LOG_ANALOG", "?"), "0");

    // The workspace keeps the node between the network view's and the routes'.
    const std::string workspace = directory.File("log.vwp");
    ASSERT_TRUE(main->SaveWorkspace(workspace));
    main->WPLoader.LoadFromFile(workspace);
    TXMLFile saved;
    saved.LoadFromString(main->WPLoader.Data());
    std::vector<std::string> order;
    for (std::uint32_t i = 0; i < saved.u32GetNodeCount(); ++i) order.push_back(saved[i]->Name);
    const auto at = [&](const std::string& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at("PRO_NETWORK"), at("ACTION_LOG"));
    EXPECT_EQ(at("ACTION_LOG") + 1, at("ROUTE_LIST_EDITOR"));

    // A malformed or missing value keeps what the window has; the switches
    // take their defaults; the file must exist.
    TXMLNode* odd = document.AddNode("ACTION_LOG");
    odd->AddAttribute("TOP", "x");
    odd->AddAttribute("WIDTH", "");
    odd->AddAttribute("LOG_FILENAME", directory.File("missing.log"));
    odd->AddAttribute("STREAM_TO_FILE", "?");
    odd->AddAttribute("LOG_ANALOG", "0");
    log->ReadXML(odd);
    EXPECT_EQ(log->geometry().topLeft(), QPoint(40, 50));
    EXPECT_EQ(log->width(), 600);
    EXPECT_EQ(log->Log().LogFileName, "");
    EXPECT_FALSE(log->StreamToFileCheck()->isChecked());
    EXPECT_FALSE(log->Log().ForceLog);
    EXPECT_FALSE(log->Log().LogAnalog);
    EXPECT_FALSE(log->Log().Logging);

    // Loading: the log is reset, logging stays off while the slaves are made
    // and comes on at the end, whatever LOG_CHANGES says.
    Update(slave, PI::DI1, 1);
    bool loggingDuringLoad = true;
    main->SlaveList->OnChange = [&] { loggingDuringLoad = loggingDuringLoad && log->Log().Logging; };
    ASSERT_TRUE(main->LoadWorkspace(workspace, false));
    EXPECT_FALSE(loggingDuringLoad);
    EXPECT_TRUE(log->Log().Logging);
    EXPECT_EQ(log->LogChangesLed()->LedText(), "Loggin [ON]");
    EXPECT_EQ(log->Log().LogFileName, file);
    EXPECT_TRUE(log->Log().ForceLog);
    EXPECT_FALSE(log->Log().LogAnalog);
    EXPECT_TRUE(log->Log().LogLines.empty());
    // A file the container rejects leaves logging on as well.
    WriteFileBytes(workspace, "not a workspace");
    log->SetLogging(false);
    EXPECT_FALSE(main->LoadWorkspace(workspace, false));
    EXPECT_TRUE(log->Log().Logging);
    EXPECT_EQ(testsupport::Dialogs().Texts("error").size(), 1u);
}

TEST_F(ActionLogTest, WorkspaceLeavesAStreamFileThatIsGoneOffWithoutAsking)
{
    // A load may be the unattended start: nobody is asked for a file.
    std::vector<std::string> said;
    log->Log().LogLine = [&](const std::string& line) { said.push_back(line); };
    const std::string gone = directory.File("deleted.log");
    TXMLFile document;
    TXMLNode* node = document.AddNode("ACTION_LOG");
    node->AddAttribute("LOG_FILENAME", gone);
    node->AddAttribute("STREAM_TO_FILE", "1");
    log->ReadXML(node);
    EXPECT_TRUE(fileChoices.empty());
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    EXPECT_FALSE(log->StreamToFileCheck()->isChecked());
    EXPECT_EQ(log->Log().LogFileName, "");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(gone), std::string::npos) << said[0];

    // The operator switching it on later is asked as ever.
    const std::string file = directory.File("later.log");
    fileChoices.push_back(file);
    log->StreamToFileCheck()->setChecked(true);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(log->Log().LogFileName, file);
}

// ---------------------------------------------------------------- a full disk

// A disk of a given capacity: it takes what fits of a write (a short write)
// and reports no space for the rest; a cut may be made to fail.
class FullDisk : public TValueLogFile {
public:
    explicit FullDisk(std::string& content, std::size_t& capacity, int& failingCuts)
        : content_(content), capacity_(capacity), failingCuts_(failingCuts)
    {
    }
    bool Open(const std::string&) override { return true; }
    long long Size() override { return static_cast<long long>(content_.size()); }
    long long Append(const char* data, std::size_t size) override
    {
        const std::size_t room = capacity_ > content_.size() ? capacity_ - content_.size() : 0;
        const std::size_t n = std::min(room, size);
        content_.append(data, n);
        return static_cast<long long>(n);
    }
    bool Cut(long long size) override
    {
        if (failingCuts_ > 0) {
            --failingCuts_;
            return false;
        }
        content_.resize(static_cast<std::size_t>(size));
        return true;
    }
    bool Close() override { return true; }
    std::string LastError() const override { return "No space left on device"; }

private:
    std::string& content_;
    std::size_t& capacity_;
    int& failingCuts_;
};

struct FullDiskCase {
    const char* name;
    std::size_t room;  // bytes free after the first line
    int failingCuts;   // cuts back that fail before one succeeds
};

class ValueLogFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// Every line in the file is whole, in order, and the station's log hears
// once that the stream stopped and once that it resumed.
TEST_P(ValueLogFullDisk, WholeLinesOnlyAndTheStreamResumes)
{
    const auto& c = GetParam();
    const std::string text = "t#LOG#slave#LOG#port#LOG##LOG#1";
    const std::string line = "t\t\tslave\t\tport\t\t\t\t1\r\n";
    std::string content;
    std::size_t capacity = line.size() + c.room;
    int failingCuts = c.failingCuts;
    std::vector<std::string> said;
    TActionLog log;
    log.StreamFile = std::make_unique<FullDisk>(content, capacity, failingCuts);
    log.LogLine = [&](const std::string& l) { said.push_back(l); };
    log.LogFileName = "values.log";
    log.StreamToFile = true;
    auto add = [&](int lines) {
        for (int i = 0; i < lines; ++i) log.StreamLines.push_back(text);
        log.StreamPending = true;
        log.FlushStream();
    };
    auto wholeLines = [&] {
        std::size_t whole = 0;
        while (content.compare(whole * line.size(), line.size(), line) == 0) ++whole;
        return whole * line.size() == content.size() ? whole : std::size_t(-1);
    };

    add(3);
    EXPECT_TRUE(log.StreamStopped());
    EXPECT_TRUE(log.StreamToFile) << "the stream stays on and waits for space";
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("stopped"), std::string::npos) << said[0];
    // A cut that failed leaves the part of a line only until the next flush.
    if (c.failingCuts == 0) {
        EXPECT_EQ(wholeLines(), 1u) << content;
    }
    add(1);
    EXPECT_EQ(wholeLines(), 1u) << content;
    EXPECT_EQ(log.StreamLines.size(), 3u);
    EXPECT_EQ(said.size(), 1u) << "said once";

    capacity = 100 * line.size();
    add(1);
    EXPECT_FALSE(log.StreamStopped());
    EXPECT_EQ(wholeLines(), 5u) << content;
    EXPECT_TRUE(log.StreamLines.empty());
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("resumed"), std::string::npos) << said[1];
    add(1);
    EXPECT_EQ(wholeLines(), 6u);
    EXPECT_EQ(said.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(ActionLog, ValueLogFullDisk,
                         ::testing::Values(FullDiskCase{"FullInsideALine", 7, 0},
                                           FullDiskCase{"FullAtALineEnd", 0, 0},
                                           FullDiskCase{"CutBackFailsOnce", 7, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same on a real file system of 64 KB (tmpfs): filled up, the stream
// leaves no part of a line, and it resumes once space is freed.
TEST(ValueLogSmallFileSystem, NoBrokenLineAndTheStreamResumes)
{
    testsupport::TestDirectory directory("valuelog_fs");
    const std::string mountPoint = directory.File("small");
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a 64 KB tmpfs at " << mountPoint << " (" << std::strerror(errno)
                     << "; needs root): the full-disk logic is covered by ValueLogFullDisk";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    const std::string file = mountPoint + "/values.log";
    const std::string filler = mountPoint + "/filler";
    std::ofstream(file, std::ios::binary);
    const std::string text = "13.12.2026 14:00:00#LOG#Slave 1#LOG#Analog Input 1#LOG#12.50#LOG#50.00";
    std::string line = text;
    for (std::size_t at; (at = line.find("#LOG#")) != std::string::npos;) line.replace(at, 5, "\t\t");
    line += "\r\n";
    std::vector<std::string> said;
    TActionLog log;
    log.LogLine = [&](const std::string& l) { said.push_back(l); };
    log.LogFileName = file;
    log.StreamToFile = true;
    std::size_t added = 0;
    auto add = [&](int lines) {
        for (int i = 0; i < lines; ++i) log.StreamLines.push_back(text);
        added += static_cast<std::size_t>(lines);
        log.StreamPending = true;
        log.FlushStream();
    };
    add(10);
    ASSERT_EQ(testsupport::ReadFileBytes(file).size(), 10 * line.size());

    // The rest of the file system taken, to the last byte.
    {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {}
        while (::write(fd, block.data(), 1) > 0) {}
        ::close(fd);
    }
    // Pages of the log file itself may still take a few lines.
    for (int i = 0; i < 200 && !log.StreamStopped(); ++i) add(1);
    ASSERT_TRUE(log.StreamStopped());
    add(5);
    const std::string stopped = testsupport::ReadFileBytes(file);
    EXPECT_EQ(stopped.size() % line.size(), 0u) << "no part of a line";
    EXPECT_EQ(said.size(), 1u);

    std::filesystem::remove(filler);
    add(1);
    EXPECT_FALSE(log.StreamStopped());
    const std::string resumed = testsupport::ReadFileBytes(file);
    ASSERT_EQ(resumed.size() % line.size(), 0u);
    for (std::size_t at = 0; at < resumed.size(); at += line.size())
        ASSERT_EQ(resumed.compare(at, line.size(), line), 0) << "line at " << at;
    EXPECT_EQ(resumed.size() / line.size(), added) << "every line, once";
    EXPECT_TRUE(log.StreamLines.empty());
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[1].find("resumed"), std::string::npos);
}

}  // namespace
