#include "app/Form_VisualDelay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimer>
#include <cstdint>

#include "components/ValueBar.h"
#include "platform/OperatorDialogs.h"

namespace {

constexpr int kFormWidth = 316;
constexpr int kFormHeight = 38;
// What one tick adds to the bar: the timer's designed interval.
constexpr int kStepPerTick = 100;

}  // namespace

TVisualDelay::TVisualDelay(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFixedSize(kFormWidth, kFormHeight);

    ValueBar = new TValueBar(this);
    ValueBar->setObjectName("ValueBar");
    ValueBar->setGeometry(6, 6, kFormWidth - 12, kFormHeight - 12);
    ValueBar->vSetValueBarMode(vbmSTATUSBAR);
    ValueBar->vSetNeedleEnabled(false);
    ValueBar->vSetText("Connecting...");
    ValueBar->vSetTextFontStyle(platform::fsBold);
    ValueBar->vSetTextEnabled(true);

    DelayTimer = new QTimer(this);
    DelayTimer->setObjectName("DelayTimer");
    DelayTimer->setInterval(kStepPerTick);
    connect(DelayTimer, &QTimer::timeout, this, [this] { DelayTimerTimer(); });
}

void TVisualDelay::SetDelay(std::int32_t ms)
{
    Delay = ms;
    ValueBar->vSetHighPoint(ms);
    ValueBar->vSetMax(ms);
}

void TVisualDelay::Start()
{
    ValueBar->vSetValue(0);
    DelayTimer->start();
    platform::KeepDialogInFront(*this);
    exec();
}

void TVisualDelay::DelayTimerTimer()
{
    if (ValueBar->Value() >= Delay) {
        DelayTimer->stop();
        accept();
        return;
    }
    // Counted wide: a delay near the top of the range must not overflow.
    const std::int64_t next = static_cast<std::int64_t>(ValueBar->Value()) + kStepPerTick;
    ValueBar->vSetValue(next > INT32_MAX ? INT32_MAX : static_cast<int>(next));
}

void TVisualDelay::SetTickInterval(int ms) { DelayTimer->setInterval(ms); }

void TVisualDelay::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        QWidget* owner = QApplication::activeWindow();
        if (owner && owner != this) move(owner->frameGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

void TVisualDelay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
