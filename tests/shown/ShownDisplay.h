#pragma once
// The display the tests of shown windows run on, set by their entry point.
#include <QProcess>
#include <QStringList>
#include <string>

#include "shown/VirtualDisplay.h"
#include "support/StationProgram.h"

namespace shown {

// Null or not started: the tests run offscreen.
inline VirtualDisplay* Display = nullptr;

inline bool OnVirtualDisplay() { return Display && Display->Started(); }
inline bool WithWindowManager() { return OnVirtualDisplay() && Display->HasWindowManager(); }

// Runs xdotool on the virtual display; its output (empty after 10 s).
inline std::string XdoTool(const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(Display->Name()));
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return {};
    }
    return tool.readAllStandardOutput().toStdString();
}

// Starts the station program of its own directory as a process on the
// virtual display ("xcb") or offscreen, listening on 127.0.0.1.
inline void StartStationProgram(QProcess& station, const testsupport::StationProgram& program, const QString& platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (platform == "xcb") environment.insert("DISPLAY", QString::fromStdString(Display->Name()));
    environment.insert("QT_QPA_PLATFORM", platform);
    environment.insert("STATION_BIND_ADDRESS", "127.0.0.1");
    station.setProcessEnvironment(environment);
    station.setWorkingDirectory(QString::fromStdString(program.Path.string()));
    station.start(QString::fromStdString(program.Executable().string()), {});
}

// Waits up to 20 s for the program to end by itself; true when it did, else
// it is killed.
inline bool EndedByItself(QProcess& station)
{
    if (station.waitForFinished(20000)) return true;
    station.kill();
    station.waitForFinished(5000);
    return false;
}

}  // namespace shown
