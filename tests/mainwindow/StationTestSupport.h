#pragma once
// Starting the station in a test: the application-wide windows are created
// and the main window is shown in a directory of the test's own (its own
// Settings.dat), with no modal port dialog and a short settling delay after
// a port opens.
#include <QApplication>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "mainwindow/ApplicationForms.h"
#include "mainwindow/Main.h"
#include "support/Wait.h"

namespace stationtest {

// Returns the class names of the windows in their order of creation;
// prepare runs on the main window before its first show. The main window
// has run its first show when this returns (null main window otherwise).
inline std::vector<std::string> StartStation(const std::string& directory,
                                             const std::function<void(TMainForm*)>& prepare = {})
{
    std::vector<std::string> order = CreateApplicationForms();
    MainForm->ApplicationPath = directory;
    MainForm->PortSetupDialog = [](TCommPort*) { return true; };
    MainForm->VisualDelayTick = 1;
    if (prepare) prepare(MainForm);
    MainForm->show();
    testsupport::WaitFor([] { return MainForm->WasShown(); });
    return order;
}

// As StartStation, with "ComPort1" on the device of a simulated line.
inline std::vector<std::string> StartStationOnLine(const std::string& directory, const std::string& devicePath,
                                                   const std::function<void(TMainForm*)>& prepare = {})
{
    return StartStation(directory, [&](TMainForm* m) {
        m->ComPort->GetConnection("ComPort1")->GetCommPort()->vSetDevicePath(devicePath);
        if (prepare) prepare(m);
    });
}

// Opens "ComPort1" as the operator does (its menu item); true when it is connected.
inline bool OpenComPort1(TMainForm* main)
{
    main->MenuAction("MenuItem211")->trigger();
    return main->ComPort->GetConnection("ComPort1")->GetConnected();
}

}  // namespace stationtest
