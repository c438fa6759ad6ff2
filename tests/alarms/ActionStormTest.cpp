// The alarm actions under a storm and under faults: an input flapping at
// every tick with pop-up, program, mail and output actions keeps one pop-up
// and one program per item, at most 100 mails queued and its memory, and
// every tick runs; on the list's real timer, ticks go on while the error of
// an earlier tick is on screen and a SET meets a closed port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "alarms/Form_ActionListView.h"
#include "alarms/Form_SendEMail.h"
#include "app/SlaveTestSupport.h"
#include "app/VarixPort.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

using namespace std::chrono_literals;
using slavetest::OpenSlave;
using slavetest::TestServices;
using PI = TSlaveFrameModel::PortIndex;

namespace {

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The action list window with one local slave window whose serial port is
// closed, and the list's lines as the station would log them.
class StormFixture : public ::testing::Test {
protected:
    StormFixture()
    {
        testsupport::Dialogs().Clear();
        slaves.SetDeleteData(false);
        area.resize(1200, 700);
        area.show();
        slave = OpenSlave(services, area, 1, 0, 1);
        slaves.Add(slave, slave->SlaveId);
        view.SetSlaveList(&slaves);
        view.UpdatePortLists();
        view.ActionList.LogLine = [this](const std::string& line) { log.push_back(line); };
    }

    TActionItem* Add(std::uint8_t trigger, std::uint8_t action)
    {
        auto* item = new TActionItem;
        item->EventTriggerType = trigger;
        item->ActionType = action;
        item->EventPortID = slave->Frame(0)->Port(PI::DI1)->ID;
        item->EventSlaveID = slave->SlaveId;
        item->ActionPortID = action <= 3 ? slave->Frame(0)->Port(PI::DO1)->ID : std::string();
        item->ActionSlaveID = action <= 3 ? slave->SlaveId : std::string();
        view.LinkActionItem(item);
        item->ID = view.ActionList.ActionItems.Add(item);
        view.SetAllAutomatedFlags();
        return item;
    }

    std::string WriteScript(const std::string& name, const std::string& body)
    {
        const std::string path = QDir(dir.path()).filePath(name.c_str()).toStdString();
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        QFile::setPermissions(path.c_str(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    std::string ClosedPortLine() const { return slave->SlaveName + ": SET not sent, ComPort1 is not connected!"; }

    TestServices services{true};
    QMdiArea area;
    TDynamicList<TMDIChild> slaves{"Slaves"};
    TMDIChild* slave = nullptr;
    TActionListViewForm view;
    QTemporaryDir dir;
    std::vector<std::string> log;
};

TEST_F(StormFixture, FlappingInputForAThousandTicks)
{
    // Mail goes to a server that takes the connection and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    TXMLFile settings;
    settings.AddNode("EMAIL")->AddAttribute("SMTP_SERVER_ADDR", "127.0.0.1:" + std::to_string(silent.serverPort()));
    TSendEMailForm mail;
    mail.SetSettingsNode(&settings);
    mail.ReadSettingsXML();
    view.ActionList.SendEMail = [&](const std::string& receiver, const std::string& subject,
                                    const std::string& message) { mail.SendEMail(subject, message, receiver); };

    const std::string stop = QDir(dir.path()).filePath("stop").toStdString();
    const std::string starts = QDir(dir.path()).filePath("starts").toStdString();
    TActionItem* popup = Add(4, 6);
    popup->PopupMessageText = "$SlaveName: $PortValue";
    TActionItem* program = Add(4, 4);
    program->ProgramName = WriteScript(
        "hold.sh", "echo started >> '" + starts + "'\ni=0\nwhile [ ! -f '" + stop + "' ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done");
    TActionItem* email = Add(4, 5);
    email->EMailSubject = "Alarm";
    email->EMailMessage = "$SlaveName";
    email->EMailReceiverAddress = "operator@plant.test";
    Add(4, 3);
    TVarixPort* input = slave->Frame(0)->Port(PI::DI1);
    view.ActionList.Running = true;

    // Two ticks bring every window and thread into being; then the storm.
    input->Value = 0;
    view.UpdateTimerTimer();
    input->Value = 1;
    view.UpdateTimerTimer();
    const std::uint64_t ticksBefore = view.ActionList.TickCount;
    const long before = ResidentKiB();
    constexpr int kTicks = 1000;
    for (int tick = 0; tick < kTicks; ++tick) {
        input->Value = static_cast<std::uint32_t>(tick % 2);
        view.UpdateTimerTimer();
        QCoreApplication::processEvents();
        ASSERT_LE(view.ActionList.Popups.OpenCount(), 1u) << "tick " << tick;
        ASSERT_LE(view.ActionList.GetChildCount(program), 1u) << "tick " << tick;
        ASSERT_LE(mail.QueuedCount(), TSendEMailForm::MaxQueuedMails) << "tick " << tick;
    }
    const long growth = ResidentKiB() - before;
    std::printf("resident memory growth over %d ticks: %ld KiB\n", kTicks, growth);
#ifndef __SANITIZE_ADDRESS__
    // The address sanitizer holds freed memory back for a while: the bound
    // holds for the station's own allocator only.
    EXPECT_LT(growth, 10 * 1024);
#endif

    // Every tick ran, and fired at every rising edge.
    EXPECT_EQ(view.ActionList.TickCount - ticksBefore, static_cast<std::uint64_t>(kTicks));
    EXPECT_EQ(view.ActionList.Popups.FireCount(popup), 1u + kTicks / 2);
    EXPECT_EQ(view.ActionList.GetSkippedStarts(), static_cast<std::uint64_t>(kTicks / 2));
    EXPECT_EQ(mail.QueuedCount(), TSendEMailForm::MaxQueuedMails);
    // The output's SET met a closed port: said once, never asked. Each
    // start skipped while the program ran left its line.
    const std::string skippedLine = "'" + program->ProgramName + "' is still running: start skipped";
    const auto skippedLines = std::erase_if(log, [&](const std::string& line) { return line.rfind(skippedLine, 0) == 0; });
    EXPECT_EQ(skippedLines, static_cast<std::size_t>(kTicks / 2));
    EXPECT_EQ(log, std::vector<std::string>{ClosedPortLine()});
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());

    std::ofstream{stop};
    EXPECT_TRUE(testsupport::WaitFor([&] {
        view.ActionList.UpdateTimerTimer();
        return view.ActionList.GetChildCount() == 0;
    }));
    const auto start = std::chrono::steady_clock::now();
    mail.Shutdown();
    // At most the shutdown's wait for the send in progress (2 s), then a cut:
    // under half the transfer's own 30 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST_F(StormFixture, RealTimerTicksOnWhileAnErrorIsOnScreen)
{
    // A "Daily" time item switching the output of the slave whose port is
    // closed, and one starting a program that is not there.
    view.ActionList.Clock = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 1)); };
    TActionItem* output = Add(1, 1);
    TActionItem* program = Add(1, 4);
    for (TActionItem* item : {output, program}) {
        item->ActionTimeType = 2;
        item->ActionTime.vSetFromString("12:00:00");
    }
    program->ProgramName = QDir(dir.path()).filePath("missing").toStdString();

    view.Start();
    view.ActionList.UpdateTimer.setInterval(20);
    ASSERT_TRUE(testsupport::WaitFor([&] { return view.ActionList.ErrorBox.IsOpen(); }, 30s));
    QMessageBox* box = view.ActionList.ErrorBox.Box();
    EXPECT_EQ(box->text().toStdString(), "Failed to execute '" + program->ProgramName + "'");
    EXPECT_EQ(box->windowTitle(), QCoreApplication::applicationName());
    const std::uint64_t shown = view.ActionList.TickCount;
    EXPECT_TRUE(testsupport::WaitFor([&] { return view.ActionList.TickCount >= shown + 3; }, 30s));
    EXPECT_TRUE(view.ActionList.ErrorBox.IsOpen());
    EXPECT_EQ(log, std::vector<std::string>{ClosedPortLine()});
    EXPECT_TRUE(testsupport::Dialogs().Shown().empty());
    view.Stop();
}

}  // namespace
