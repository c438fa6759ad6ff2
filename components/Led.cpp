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
    Changed();
}

TLed::~TLed() = default;

void TLed::ApplyDefaults()
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(50, 50);
    Changed();
}

const QFont& TLed::TextFont() const { return ControlImageFont(LedTextFontSize_, LedTextFontStyle_); }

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
    if (PreviousState_ == LedState_) return;
    Changed();
    if (OnStateChange) OnStateChange(this, LedState_);
}

void TLed::vSetLedText(const std::string& text)
{
    if (text == LedText_) return;
    LedText_ = text;
    ApplyAutoSize();
    Changed();
}

void TLed::vSetBorderSize(int size)
{
    const int clamped = size < 1 ? 1 : (size > 5 ? 5 : size);
    if (clamped == BorderSize_) return;
    BorderSize_ = clamped;
    Changed();
}

void TLed::vSetEnabled(bool enabled)
{
    if (enabled == Enabled_) return;
    Enabled_ = enabled;
    Changed();
}

void TLed::vSetBorderColor(platform::WindowColor color)
{
    if (color == BorderColor_) return;
    BorderColor_ = color;
    Changed();
}

void TLed::vSetONColor(platform::WindowColor color)
{
    if (color == ONColor_) return;
    ONColor_ = color;
    Changed();
}

void TLed::vSetOFFColor(platform::WindowColor color)
{
    if (color == OFFColor_) return;
    OFFColor_ = color;
    Changed();
}

void TLed::vSetBGColor(platform::WindowColor color)
{
    if (color == BGColor_) return;
    BGColor_ = color;
    Changed();
}

void TLed::vSetColorDisabled(platform::WindowColor color)
{
    if (color == DisabledColor_) return;
    DisabledColor_ = color;
    Changed();
}

void TLed::vSetLedTextFontColor(platform::WindowColor color)
{
    if (color == LedTextFontColor_) return;
    LedTextFontColor_ = color;
    Changed();
}

void TLed::vSetLedShape(_LedShape shape)
{
    if (shape == LedShape_) return;
    LedShape_ = shape;
    Changed();
}

void TLed::vSetLedTextFontStyle(platform::FontStyles styles)
{
    if (styles == LedTextFontStyle_) return;
    LedTextFontStyle_ = styles;
    ApplyAutoSize();
    Changed();
}

void TLed::vSetLedTextFontSize(int points)
{
    if (points == LedTextFontSize_) return;
    LedTextFontSize_ = points;
    ApplyAutoSize();
    Changed();
}

void TLed::vSetAutoSize(bool autoSize)
{
    if (autoSize == AutoSize_) return;
    AutoSize_ = autoSize;
    ApplyAutoSize();
    Changed();
}

void TLed::vSetLedTextEnabled(bool enabled)
{
    if (enabled == LedTextEnabled_) return;
    LedTextEnabled_ = enabled;
    ApplyAutoSize();
    Changed();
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
    Changed();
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

void TLed::Changed()
{
    Stale_ = true;
    update();
}

const QImage& TLed::Bitmap() const
{
    if (Stale_ || Bitmap_.size() != size()) const_cast<TLed*>(this)->vDraw();
    return Bitmap_;
}

void TLed::vDraw()
{
    Stale_ = false;
    ++DrawCount_;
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
    if (LedShape_ == lsCircle) {
        painter.drawEllipse(outline);
    } else if (LedShape_ == lsRectangle && BorderSize_ <= 1) {
        // The pixels a one-pixel outline with its fill covers, filled
        // directly: the same picture, without the painter's general
        // rectangle path (the operation LED is drawn several times a poll).
        painter.fillRect(0, 0, w, h, fill);
        const QColor border = pen.color();
        painter.fillRect(0, 0, w, 1, border);
        painter.fillRect(0, h - 1, w, 1, border);
        painter.fillRect(0, 0, 1, h, border);
        painter.fillRect(w - 1, 0, 1, h, border);
    } else if (LedShape_ == lsRectangle) {
        painter.drawRect(outline);
    }

    if (LedTextEnabled_ && !LedText_.empty()) {
        const TCentredText label = PlaceCentredText(painter, LedTextFontSize_, LedTextFontStyle_, LedText_, w, h);
        // The text stands on the shape's fill colour.
        painter.fillRect(label.Box, fill);
        painter.setPen(ToQColor(LedTextFontColor_));
        DrawCentredText(painter, label);
    }
}

void TLed::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Bitmap());
}

void TLed::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ApplyAutoSize();
    Changed();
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
