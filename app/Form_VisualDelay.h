#pragma once
// The visual delay window: a borderless progress bar "Connecting..." shown
// modally while a serial port settles after it was opened. Every tick of its
// timer moves the bar on by 100 ms; once the bar has reached the delay the
// window closes, one tick later (a delay of 2000 closes on the 21st tick).
#include <QDialog>
#include <cstdint>

class QKeyEvent;
class QShowEvent;
class QTimer;
class TValueBar;

class TVisualDelay : public QDialog {
public:
    explicit TVisualDelay(QWidget* parent = nullptr);

    // Delay := ms; the bar's high point and maximum := ms.
    void SetDelay(std::int32_t ms);
    // Bar at 0, timer on, then the window is shown modally: returns when the
    // delay has run out.
    void Start();
    // One tick: closes the window when the bar has reached Delay (stopping
    // the timer), else moves the bar on by 100.
    void DelayTimerTimer();
    // The timer's interval (100 ms as built). The bar still grows by 100 a
    // tick, so a shorter interval runs the same number of ticks, faster.
    void SetTickInterval(int ms);

    std::int32_t Delay = 0;

    TValueBar* ValueBar;
    QTimer* DelayTimer;

protected:
    // Centres the window on the window that was active when it opened (the
    // main window).
    void showEvent(QShowEvent* event) override;
    // The operator waits for the delay: Escape does not close the window.
    void keyPressEvent(QKeyEvent* event) override;
};
