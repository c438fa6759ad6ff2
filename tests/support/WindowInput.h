#pragma once
// Mouse input as a shown window receives it from the window system: the
// events go to the top-level window, which picks the widget under the point,
// delivers the press and release there (passing them up the parents while
// they are ignored) and, for the right button, makes the context-menu
// request the way a real right-click does.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace testsupport {

// Presses and releases a button at a point of a widget (its own
// coordinates). The widget's window must be shown.
inline void ClickInWindow(QWidget& widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget* top = widget.window();
    QWindow* handle = top->windowHandle();
    if (!handle) return;
    const QPointF local = widget.mapTo(top, at);
    const QPointF global = widget.mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
}

inline void RightClickInWindow(QWidget& widget, QPoint at) { ClickInWindow(widget, at, Qt::RightButton); }

}  // namespace testsupport
