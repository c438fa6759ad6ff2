// The station's entry point.
#include <QMainWindow>
#include <cstdio>

#include "core/Definitions.h"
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
                     "Run it from a desktop session, or on a virtual display:\n"
                     "    apt-get install -y xvfb && xvfb-run -a ./run\n");
        return 2;
    }
    platform::StationApplication app(argc, argv);
    platform::RandomizeFromClock();
    const QString title = platform::FromBytes(ApplicationTitle);
    app.setApplicationName(title);
    QMainWindow window;
    window.setWindowTitle(title);
    window.resize(1024, 768);
    window.show();
    return app.exec();
}
