// Entry point of every test executable: an offscreen Qt application, the
// scripted operator dialogs, a fixed random seed, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/Application.h"
#include "platform/Random.h"
#include "support/ScriptedDialogs.h"
#include "support/Wait.h"

namespace testsupport {

namespace {
ScriptedDialogs* g_dialogs = nullptr;

// Forgets the dialogs of one test before the next starts.
class ResetDialogs : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { g_dialogs->Clear(); }
};
}  // namespace

ScriptedDialogs& Dialogs() { return *g_dialogs; }

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeout.count()) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}

void ProcessEventsFor(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

std::string ArtefactDirectory()
{
    const char* dir = std::getenv("STATION_TEST_ARTEFACTS");
    std::string path = (dir && *dir) ? dir : "artefacts";
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace testsupport

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    platform::StationApplication app(argc, argv);
    app.setApplicationName("KESTROVIA PC Pro");
    auto dialogs = std::make_unique<testsupport::ScriptedDialogs>();
    testsupport::g_dialogs = dialogs.get();
    platform::SetOperatorDialogs(std::move(dialogs));
    platform::SeedRandom(12345);
    ::testing::UnitTest::GetInstance()->listeners().Append(new testsupport::ResetDialogs);
    return RUN_ALL_TESTS();
}
