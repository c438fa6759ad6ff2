// Entry point of every test executable: a program folder of the process's
// own, an offscreen Qt application, the scripted operator dialogs, a fixed
// random seed, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/Application.h"
#include "platform/Random.h"
#include "support/ProgramFolder.h"
#include "support/ScriptedDialogs.h"

namespace {
// Forgets the dialogs of one test before the next starts, and starts each
// test from the same random seed, so that a test draws the same numbers
// whether it runs alone or after others of its suite in one process.
class ResetDialogs : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        testsupport::Dialogs().Clear();
        platform::SeedRandom(12345);
    }
};
}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Before anything else, so that no test sees the executable's folder;
    // it outlives the application, whose end may still write files.
    testsupport::ProcessProgramFolder programFolder;
    ::testing::InitGoogleTest(&argc, argv);
    platform::StationApplication app(argc, argv);
    app.setApplicationName("KESTROVIA PC Pro");
    testsupport::InstallScriptedDialogs();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetDialogs);
    return RUN_ALL_TESTS();
}
