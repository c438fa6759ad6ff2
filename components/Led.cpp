#include "components/Led.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include "components/ControlImage.h"
#include "platform/Text.h"

using platform::ImageFontMetrics;
using platform::ToQColor;

TLed::TLed(QWidget* parent) : QWidget(parent)
{
    ApplyDefaults();
}

TLed::TLed(QWidget* parent, const std::string& text, _LedShape shape) : QWidget(parent)
{
    ApplyDefaults();
    LedText_ = text;
    LedShape_ = shape;
    LedTextEnabled_ = true;
    BorderSize_ = 0;
    Paint();
}

TLed::~TLed() = default;

void TLed::ApplyDefaults()
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(50, 50);
    Paint();
}

QFont TLed::TextFont() const { return platform::ControlTextFont(LedTextFontSize_, LedTextFontStyle_); }

QSize TLed::TextExtent() const
{
    const QFontMetrics metrics = ImageFontMetrics(TextFont());
    return QSize(metrics.horizontalAdvance(platform::FromBytes(LedText_)), metrics.height());
}

int TLed::AutoSizeWidth(int width, int textWidth)
{
    return (width - 6 < textWidth) ? textWidth + 6 : width;
}

void TLed::ApplyAutoSize()
{
    if (!LedTextEnabled_ || !AutoSize_ || AlignClient_) return;
    const int newWidth = AutoSizeWidth(width(), TextExtent().width());
    if (newWidth != width()) resize(newWidth, height());
}

void TLed::vSetLedState(bool state)
{
    PreviousState_ = LedState_;
    LedState_ = state;
    Paint();
    if (PreviousState_ != LedState_ && OnStateChange) OnStateChange(this, LedState_);
}

void TLed::vSetLedText(const std::string& text)
{
    LedText_ = text;
    ApplyAutoSize();
    Paint();
}

void TLed::vSetBorderSize(int size)
{
    const int clamped = size < 1 ? 1 : (size > 5 ? 5 : size);
    if (clamped == BorderSize_) return;
    BorderSize_ = clamped;
    Paint();
}

void TLed::vSetEnabled(bool enabled)
{
    Enabled_ = enabled;
    Paint();
}

void TLed::vSetBorderColor(platform::WindowColor color)
{
    BorderColor_ = color;
    Paint();
}

void TLed::vSetONColor(platform::WindowColor color)
{
    ONColor_ = color;
    Paint();
}

void TLed::vSetOFFColor(platform::WindowColor color)
{
    OFFColor_ = color;
    Paint();
}

void TLed::vSetBGColor(platform::WindowColor color)
{
    BGColor_ = color;
    Paint();
}

void TLed::vSetColorDisabled(platform::WindowColor color)
{
    DisabledColor_ = color;
    Paint();
}

void TLed::vSetLedTextFontColor(platform::WindowColor color)
{
    LedTextFontColor_ = color;
    Paint();
}

void TLed::vSetLedShape(_LedShape shape)
{
    LedShape_ = shape;
    Paint();
}

void TLed::vSetLedTextFontStyle(platform::FontStyles styles)
{
    LedTextFontStyle_ = styles;
    ApplyAutoSize();
    Paint();
}

void TLed::vSetLedTextFontSize(int points)
{
    LedTextFontSize_ = points;
    ApplyAutoSize();
    Paint();
}

void TLed::vSetAutoSize(bool autoSize)
{
    AutoSize_ = autoSize;
    ApplyAutoSize();
    Paint();
}

void TLed::vSetLedTextEnabled(bool enabled)
{
    LedTextEnabled_ = enabled;
    ApplyAutoSize();
    Paint();
}

void TLed::vSetAlignClient(bool alignClient)
{
    if (alignClient == AlignClient_) return;
    AlignClient_ = alignClient;
    if (QWidget* parent = parentWidget()) {
        if (AlignClient_)
            parent->installEventFilter(this);
        else
            parent->removeEventFilter(this);
    }
    if (AlignClient_)
        FollowParent();
    else
        ApplyAutoSize();
    Paint();
}

void TLed::FollowParent()
{
    if (QWidget* parent = parentWidget()) setGeometry(parent->rect());
}

bool TLed::eventFilter(QObject* watched, QEvent* event)
{
    if (AlignClient_ && watched == parentWidget() && event->type() == QEvent::Resize) FollowParent();
    return QWidget::eventFilter(watched, event);
}

void TLed::Click()
{
    if (!Enabled_) return;
    if (ChangeStateOnClick) vSetLedState(!LedState_);
    if (OnLedClick) OnLedClick(this);
}

void TLed::Paint()
{
    vDraw();
    update();
}

void TLed::vDraw()
{
    const int w = width();
    const int h = height();
    if (!FitControlImage(Bitmap_, w, h)) return;

    QPainter painter(&Bitmap_);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The whole control is background.
    painter.fillRect(0, 0, w, h, ToQColor(BGColor_));

    // The shape's fill: the disabled colour overrides the state.
    const QColor fill =
        ToQColor(Enabled_ ? (LedState_ ? ONColor_ : OFFColor_) : DisabledColor_);
    QPen pen(ToQColor(BorderColor_));
    pen.setWidth(BorderSize_ > 0 ? BorderSize_ : 0);  // 0 draws a one-pixel line
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(fill);

    // The outline runs over the outermost pixels of the control.
    const QRect outline(0, 0, w - 1, h - 1);
    if (LedShape_ == lsCircle)
        painter.drawEllipse(outline);
    else if (LedShape_ == lsRectangle)
        painter.drawRect(outline);

    if (LedTextEnabled_ && !LedText_.empty()) {
        const TCentredText label = PlaceCentredText(painter, TextFont(), LedText_, w, h);
        // The text stands on the shape's fill colour.
        painter.fillRect(label.Box, fill);
        painter.setPen(ToQColor(LedTextFontColor_));
        painter.drawText(label.Origin, label.Text);
    }
}

void TLed::paintEvent(QPaintEvent*)
{
    if (Bitmap_.size() != size()) vDraw();
    QPainter painter(this);
    painter.drawImage(0, 0, Bitmap_);
}

void TLed::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ApplyAutoSize();
    Paint();
}

void TLed::mousePressEvent(QMouseEvent* event)
{
    // The press is accepted so that the release comes back to the LED.
    if (event->button() == Qt::LeftButton) {
        LeftPressed_ = true;
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TLed::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = event->button() == Qt::LeftButton && LeftPressed_ &&
                       rect().contains(event->position().toPoint());
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    LeftPressed_ = false;
    event->accept();
    if (click) Click();
}
