// The station's entry point: the application, its title, the
// application-wide windows in their order, the message loop.
#include <QMainWindow>
#include <cstdio>

#include "core/Definitions.h"
#include "mainwindow/ApplicationForms.h"
#include "main/StopSignals.h"
#include "mainwindow/Main.h"
#include "platform/Application.h"
#include "platform/Random.h"
#include "platform/Text.h"

int main(int argc, char** argv)
{
    if (!platform::HasDisplay()) {
        std::fprintf(stderr,
                     "The master station is a desktop program and needs a display.\n"
                     "No display was found (DISPLAY and WAYLAND_DISPLAY are unset, or the X server\n"
                     "named by DISPLAY is not running).\n"
                     "Run it from a desktop session, on a virtual display:\n"
                     "    apt-get install -y xvfb && xvfb-run -a ./run\n"
                     "or on Qt's VNC platform, to see and drive it from a VNC viewer (port 5900):\n"
                     "    QT_QPA_PLATFORM=vnc ./run\n");
        return 2;
    }
    platform::StationApplication app(argc, argv);
    platform::RandomizeFromClock();
    app.setApplicationName(platform::FromBytes(ApplicationTitle));
    CreateApplicationForms();
    // Closing the main window ends the program, whatever tool window is open.
    app.setQuitOnLastWindowClosed(false);
    MainForm->OnClosed = [] { EndProgram(); };
    // SIGTERM and SIGINT close the main window as File, Exit does, without
    // asking: nobody may be there to answer.
    const TStopSignals stopSignals([] {
        if (MainForm) MainForm->close();
    });
    MainForm->showMaximized();
    const int result = app.exec();
    DestroyApplicationForms();
    return result;
}
