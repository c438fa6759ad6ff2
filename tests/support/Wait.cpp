#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <filesystem>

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
    // Beside the test executable unless set, not in the process's program
    // folder, which goes when the process ends.
    const char* dir = std::getenv("STATION_TEST_ARTEFACTS");
    std::string path = (dir && *dir) ? dir : QCoreApplication::applicationDirPath().toStdString() + "/artefacts";
    std::filesystem::create_directories(path);
    return path;
}

}  // namespace testsupport
