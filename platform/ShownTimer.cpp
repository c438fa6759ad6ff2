#include "platform/ShownTimer.h"

#include <QEvent>
#include <QWidget>

namespace platform {

ShownTimer::ShownTimer(QWidget* widget, int interval, bool enabled)
    : QTimer(widget), Widget_(widget), Enabled_(enabled)
{
    setInterval(interval);
    // Show and hide reach the widget also when a window or page around it
    // is shown or hidden.
    Widget_->installEventFilter(this);
    Follow();
}

ShownTimer::~ShownTimer()
{
    stop();
}

void ShownTimer::SetEnabled(bool enabled)
{
    if (Enabled_ == enabled) return;
    Enabled_ = enabled;
    Follow();
}

void ShownTimer::Follow()
{
    const bool run = Enabled_ && Widget_->isVisible();
    if (run && !isActive())
        start();
    else if (!run && isActive())
        stop();
}

bool ShownTimer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Widget_ && Enabled_) {
        if (event->type() == QEvent::Show) {
            if (!isActive() && OnShown) OnShown();
            Follow();
        } else if (event->type() == QEvent::Hide) {
            const bool wasActive = isActive();
            Follow();
            if (wasActive && !isActive() && OnHidden) OnHidden();
        }
    }
    return QTimer::eventFilter(watched, event);
}

}  // namespace platform
