#pragma once
// The station's application object: a QApplication whose event delivery
// catches any exception escaping an event handler and shows its text to the
// operator as an error message, so no exception ever crosses the event loop.
#include <QApplication>
#include <string>

#include "platform/Files.h"  // ProgramDirectory, SetProgramDirectory

namespace platform {

class StationApplication : public QApplication {
public:
    StationApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the text of the exception in flight as an error message; used by
// the guard above and by any other place that must not let one escape.
void ReportCurrentException();

// True when a window system is reachable: a display, a Wayland socket, or a
// platform chosen explicitly (for example the offscreen one).
bool HasDisplay();

}  // namespace platform
