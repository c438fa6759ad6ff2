#pragma once
// The repeating refresh timer of a window: it runs only while its owner has
// switched it on and the widget is shown, so that a hidden window (or a
// hidden page of one) wakes the main thread for nothing.
//
// Showing the widget starts it again and calls OnShown first, so the window
// is brought up to date at once instead of at the next tick; hiding it
// stops the timer and calls OnHidden. The owner's switch (SetEnabled) stands
// for "the window refreshes at all", for example from the main window's
// first show until its close. Main thread only.
#include <QTimer>
#include <functional>

class QWidget;

namespace platform {

class ShownTimer : public QTimer {
public:
    // A timer of that interval that follows the widget's show and hide;
    // switched on unless enabled is false. The widget owns it (a member
    // timer leaves its widget's children when it goes first).
    ShownTimer(QWidget* widget, int interval, bool enabled = true);
    ~ShownTimer() override;

    // Switching on a shown widget's timer starts it (the first refresh comes
    // at its first tick); switching off stops it.
    void SetEnabled(bool enabled);
    bool Enabled() const { return Enabled_; }

    // At every show while switched on, before the timer starts again.
    std::function<void()> OnShown;
    // At every hide while switched on, after the timer stopped.
    std::function<void()> OnHidden;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Starts or stops the timer for the switch and the widget's visibility.
    void Follow();

    QWidget* Widget_;
    bool Enabled_;
};

}  // namespace platform
