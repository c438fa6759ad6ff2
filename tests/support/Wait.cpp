#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>

#include "platform/Application.h"

namespace testsupport {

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
    // Beside the test executable unless set: tests change the current
    // directory (a main window works in its test's private directory).
    const char* dir = std::getenv("STATION_TEST_ARTEFACTS");
    std::string path = (dir && *dir) ? dir : platform::ProgramDirectory() + "/artefacts";
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace testsupport
