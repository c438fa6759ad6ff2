#include "components/ValueBar.h"

#include <QApplication>
#include <QPainter>
#include <QPen>

#include "components/ControlImage.h"

using platform::ToQColor;

// ---------------------------------------------------------------------------
// Range rules

bool ValueBarRange::SetValue(int v)
{
    if (v < 0) return false;
    const int previous = Value_;
    Value_ = v < Min_ ? Min_ : (v > Max_ ? Max_ : v);
    return previous != v;
}

void ValueBarRange::SetMin(int v)
{
    if (v < 0) return;
    Min_ = v > LowPoint_ ? LowPoint_ : v;
}

void ValueBarRange::SetMax(int v)
{
    if (v < 0) return;
    if (v < HighPoint_) {
        // The high point follows the maximum down, but never to the low point.
        SetHighPoint(v);
        Max_ = HighPoint_;
    } else {
        Max_ = v;
    }
}

void ValueBarRange::SetLowPoint(int v)
{
    if (v < 0) return;
    if (v < Min_)
        LowPoint_ = Min_;
    else if (v >= HighPoint_)
        LowPoint_ = HighPoint_ - 1;
    else
        LowPoint_ = v;
}

void ValueBarRange::SetHighPoint(int v)
{
    if (v < 0) return;
    if (v > Max_) {
        SetMax(v);
        HighPoint_ = Max_;
    } else if (v <= LowPoint_) {
        HighPoint_ = LowPoint_ + 1;
    } else {
        HighPoint_ = v;
    }
}

// ---------------------------------------------------------------------------
// The control

namespace {

// A position along the bar as a pixel coordinate, truncated toward zero.
// Positions far outside the bar (a value left above a lowered maximum) are
// held to a range that converts safely.
int Pixel(float position)
{
    constexpr float limit = 1.0e6f;
    if (!(position > -limit)) return -1000000;
    if (position > limit) return 1000000;
    return static_cast<int>(position);
}

}  // namespace

TValueBar::TValueBar(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 20);
}

TValueBar::~TValueBar() = default;

void TValueBar::vSetValue(int v)
{
    const int shown = Range_.Value();
    if (!Range_.SetValue(v)) return;
    // A request beyond a full or empty bar is reported again, but the
    // picture only changes with the value shown.
    if (Range_.Value() != shown) Paint();
    if (OnChanged) OnChanged(this);
}

void TValueBar::vSetMin(int v)
{
    const ValueBarRange before = Range_;
    Range_.SetMin(v);
    if (!(Range_ == before)) Paint();
}

void TValueBar::vSetMax(int v)
{
    const ValueBarRange before = Range_;
    Range_.SetMax(v);
    if (!(Range_ == before)) Paint();
}

void TValueBar::vSetLowPoint(int v)
{
    const ValueBarRange before = Range_;
    Range_.SetLowPoint(v);
    if (!(Range_ == before)) Paint();
}

void TValueBar::vSetHighPoint(int v)
{
    const ValueBarRange before = Range_;
    Range_.SetHighPoint(v);
    if (!(Range_ == before)) Paint();
}

void TValueBar::vSetText(const std::string& text) { Change(Text_, text); }

void TValueBar::vSetTextFontSize(int points) { Change(TextFontSize_, points); }

void TValueBar::vSetTextFontStyle(platform::FontStyles styles) { Change(TextFontStyle_, styles); }

void TValueBar::vSetNeedleColor(platform::WindowColor color) { Change(NeedleColor_, color); }

void TValueBar::vSetBorderColor(platform::WindowColor color) { Change(BorderColor_, color); }

void TValueBar::vSetBGColor(platform::WindowColor color) { Change(BgColor_, color); }

void TValueBar::vSetLowColor(platform::WindowColor color) { Change(LowColor_, color); }

void TValueBar::vSetMainColor(platform::WindowColor color) { Change(MainColor_, color); }

void TValueBar::vSetHighColor(platform::WindowColor color) { Change(HighColor_, color); }

void TValueBar::vSetTextFontColor(platform::WindowColor color) { Change(TextFontColor_, color); }

void TValueBar::vSetValueBarMode(TdValueBarMode mode) { Change(ValueBarMode_, mode); }

void TValueBar::vSetNeedleWidth(int width) { Change(NeedleWidth_, width); }

void TValueBar::vSetBorderWidth(int width) { Change(BorderWidth_, width); }

void TValueBar::vSetTextEnabled(bool enabled) { Change(TextEnabled_, enabled); }

void TValueBar::vSetNeedleEnabled(bool enabled) { Change(NeedleEnabled_, enabled); }

void TValueBar::vSetShowDesignBar(bool show) { Change(ShowDesignBar_, show); }

TValueBar::EdgeRect TValueBar::BorderRect(int w, int h, int borderWidth)
{
    const int b = borderWidth / 2;
    if (borderWidth > 0 && borderWidth % 2 == 1) return {b, b, w - b, h - b};
    return {b, b, w - b + 1, h - b + 1};
}

bool TValueBar::HiddenOnPurpose() const
{
    // A bar that was never shown still counts as visible (it is drawn so it
    // can be checked or shown later); only one hidden explicitly is skipped.
    return isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
}

void TValueBar::Paint()
{
    Stale_ = true;
    // A bar on screen is painted before the setter returns, so it moves
    // also while the main thread works through a wait, unless it paints
    // with its window; a bar not shown is drawn when it shows or when its
    // picture is asked for.
    if (!isVisible()) return;
    if (PaintAtOnce_)
        repaint();
    else
        update();
}

void TValueBar::DrawIfStale() const
{
    if ((Stale_ || Bitmap_.size() != size()) && !HiddenOnPurpose()) const_cast<TValueBar*>(this)->vDraw();
}

const QImage& TValueBar::Bitmap() const
{
    DrawIfStale();
    return Bitmap_;
}

const QFont& TValueBar::TextFont() const { return ControlImageFont(TextFontSize_, TextFontStyle_); }

void TValueBar::vDraw()
{
    Stale_ = false;
    const int w = width();
    const int h = height();
    if (!FitControlImage(Bitmap_, w, h)) return;

    QPainter painter(&Bitmap_);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // Background with a one-pixel outline in the border colour.
    painter.fillRect(0, 0, w, h, ToQColor(BgColor_));
    painter.setPen(ToQColor(BorderColor_));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, w - 1, h - 1);

    const int max = Range_.Max();  // at least 1 by the range rules
    const float factor = static_cast<float>(w) / static_cast<float>(max);

    if (ShowDesignBar_) {
        // Zone preview: normal ground, low zone from the left, high zone to
        // the right.
        float p = factor * static_cast<float>(w);
        painter.fillRect(0, 0, w, h, ToQColor(MainColor_));
        if (ValueBarMode_ == vbmVALUEBAR) {
            if (p > 2) {
                p = factor * static_cast<float>(Range_.LowPoint());
                painter.fillRect(0, 0, Pixel(p), h, ToQColor(LowColor_));
            }
            if (static_cast<float>(w - 2) > p) {
                p = factor * static_cast<float>(Range_.HighPoint());
                const int left = Pixel(p);
                painter.fillRect(left, 0, w - left, h, ToQColor(HighColor_));
            }
        }
    } else {
        const int value = Range_.Value();
        const float p = factor * static_cast<float>(value);
        if (p > 2) {
            platform::WindowColor color = MainColor_;
            if (ValueBarMode_ == vbmVALUEBAR) {
                if (value < Range_.LowPoint())
                    color = LowColor_;
                else if (value > Range_.HighPoint())
                    color = HighColor_;
            }
            const int right = value == max ? w : Pixel(p);
            painter.fillRect(0, 0, right, h, ToQColor(color));

            if (NeedleEnabled_) {
                QPen needle(ToQColor(NeedleColor_));
                needle.setWidth(NeedleWidth_ > 0 ? NeedleWidth_ : 0);
                needle.setCapStyle(Qt::FlatCap);
                painter.setPen(needle);
                const int x = Pixel(p - static_cast<float>(NeedleWidth_ / 2));
                // From y = 1 up to, not including, y = h - 1.
                painter.drawLine(x, 1, x, h - 2);
            }
        }
    }

    if (TextEnabled_ && !Text_.empty()) {
        const TCentredText label = PlaceCentredText(painter, TextFontSize_, TextFontStyle_, Text_, w, h);
        painter.setPen(ToQColor(TextFontColor_));
        DrawCentredText(painter, label);
    }

    // Border; right and bottom of the rectangle are exclusive.
    const EdgeRect r = BorderRect(w, h, BorderWidth_);
    QPen border(ToQColor(BorderColor_));
    border.setWidth(BorderWidth_ > 0 ? BorderWidth_ : 0);
    border.setJoinStyle(Qt::MiterJoin);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.Left, r.Top, r.Right - 1 - r.Left, r.Bottom - 1 - r.Top);
}

void TValueBar::paintEvent(QPaintEvent*)
{
    DrawIfStale();
    QPainter painter(this);
    painter.drawImage(0, 0, Bitmap_);
}

void TValueBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The paint that follows a resize draws the bar in its new size.
    Stale_ = true;
}
