#pragma once
// Where the station's top-level windows open: on the screen, in reach, and
// clear of the main window's menus, whatever the screen's size or scale.
//
// The application object calls FitToScreen for every top-level window it is
// about to show, so a size a form sets for itself is the size it opens at
// when the screen has room, and less when it has not.
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// The part of the window's screen it may open in: the screen's available
// area less the strip down to the bottom of the main window's menu bar, so
// that no window covers the menus (the main window itself may use the whole
// available area).
QRect OpenArea(const QWidget& window);

// Fits a top-level window about to show into OpenArea, frame included. A
// window larger than the area shrinks to it; one whose contents cannot
// shrink that far shows them in a scroll area. A window that its code did
// not place opens centred over its parent's window (else the main window);
// then every window is moved inside the area.
void FitToScreen(QWidget& window);

// A modal window that the window manager minimised shows again in front:
// the station would otherwise ignore every click with nothing on the screen
// to say why. The application object calls it at each window state change.
void KeepModalInSight(QWidget& window);

// Gives a fixed-size form the client size size: the window's own size, or,
// once its contents were put in a scroll area, the contents' size (the
// window then fits the screen again).
void SetFormSize(QWidget& window, QSize size);

// The scroll area that FitToScreen put a window's contents in, or null.
QWidget* ScrolledContents(const QWidget& window);

// Keeps a tool window in front of the station's own windows only: it stays
// on top of no other program's windows, and is owned by the owner window
// (transient for it) each time it shows, so the window manager holds it
// above the owner. The station's boxes and dialogs still open in front of it.
void OwnByWindow(QWidget& tool, QWidget& owner);

}  // namespace platform
