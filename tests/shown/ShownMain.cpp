// Entry point of the tests of shown windows: a virtual X display with a
// window manager when Xvfb and one are installed (the Qt application then
// runs on it), else the offscreen platform; the scripted operator dialogs, a
// fixed random seed, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/Application.h"
#include "platform/Random.h"
#include "shown/ShownDisplay.h"
#include "support/ScriptedDialogs.h"

namespace {
class ResetDialogs : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { testsupport::Dialogs().Clear(); }
};
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A run of the fitting check names the screen it runs on (see
    // ShownFitTest.cpp); the other tests use a large one.
    const char* screen = std::getenv("STATION_SHOWN_SCREEN");
    shown::VirtualDisplay display(screen && *screen ? screen : "1280x1024");
    shown::Display = &display;
    if (display.Started()) {
        setenv("DISPLAY", display.Name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result = 0;
    {
        platform::StationApplication app(argc, argv);
        app.setApplicationName("KESTROVIA PC Pro");
        testsupport::InstallScriptedDialogs();
        platform::SeedRandom(12345);
        ::testing::UnitTest::GetInstance()->listeners().Append(new ResetDialogs);
        result = RUN_ALL_TESTS();
    }
    return result;
}
