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
    testsupport::WaitFor([] { return MainForm->WasShown(); }, std::chrono::seconds(2));
    return order;
}

}  // namespace stationtest
