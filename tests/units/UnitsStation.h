#pragma once
// The running station for the unit conversion and value log tests: the
// application's windows, the main window shown in a directory of the test's
// own, "ComPort1" on a simulated slave line (opened on request), fixed log
// times and scripted file choices.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>

#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "mainwindow/StationTestSupport.h"
#include "sim/SimSlave.h"
#include "support/ScriptedDialogs.h"
#include "support/TestDirectory.h"
#include "support/Wait.h"
#include "tools/Form_ActionLog.h"
#include "tools/Form_UnitConversion.h"

namespace unitstest {

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::Dialogs().Clear();
        line.AddSlave(1, 1);
        line.AddSlave(2, 5);
        stationtest::StartStationOnLine(directory.Path().string(), line.DevicePath());
        main = MainForm;
        ASSERT_TRUE(main && main->WasShown());
        ActionLogForm->Log().TimeText = [] { return std::string("T"); };
        ActionLogForm->Log().SaveLogDialog = [this] {
            if (fileChoices.empty()) {
                ADD_FAILURE() << "unexpected file dialog";
                return std::string();
            }
            const std::string name = fileChoices.front();
            fileChoices.pop_front();
            return name;
        };
    }
    void TearDown() override
    {
        EXPECT_TRUE(fileChoices.empty());
        DestroyApplicationForms();
    }

    void OpenPort()
    {
        ASSERT_TRUE(stationtest::OpenComPort1(main));
    }
    static bool Idle(TMDIChild* child)
    {
        return !child->Poller.Busy() && !child->Poller.AwaitingAnswer() && !child->Poller.SetPending;
    }
    // The slave at an address answers a read with these inputs.
    void Poll(TMDIChild* child, const std::string& inputs)
    {
        using namespace std::chrono_literals;
        line.SetInputData(static_cast<int>(child->Poller.SlaveAddress), 0, inputs);
        const std::uint64_t before = child->Poller.AnswersProcessed;
        child->ManualUpdateButtonClick();
        ASSERT_TRUE(
            testsupport::WaitFor([&] { return child->Poller.AnswersProcessed > before && Idle(child); }));
    }
    static std::string Artefact(const std::string& name) { return testsupport::ArtefactDirectory() + "/" + name; }

    sim::SimSlave line;
    testsupport::TestDirectory directory{"units"};
    TMainForm* main = nullptr;
    // What the log's file dialog returns, in order.
    std::deque<std::string> fileChoices;
};

}  // namespace unitstest
