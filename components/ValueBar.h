#pragma once
// Value bar: a horizontal gauge whose bar length shows an integer value
// against a maximum. A low and a high alarm point colour the bar; a needle
// can mark the bar's end; a text can stand in the middle. In status-bar mode
// it is a plain progress bar in one colour; the design bar previews the low,
// normal and high zones instead of the value.
//
// The range rules live in ValueBarRange (no widget needed). The bar draws
// into a back image of its own when it paints and a change made it stale; a
// setter asks for a paint only when it changed what the bar shows, and that
// paint happens before the setter returns.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/FontStyles.h"
#include "platform/WindowColors.h"

enum TdValueBarMode : std::uint8_t { vbmVALUEBAR = 0, vbmSTATUSBAR = 1 };

// The value, its range and the alarm points. The setters keep
// 0 <= Min <= LowPoint < HighPoint <= Max (so Max is at least 1). The value
// is clamped into Min..Max when it is set, not again when the range changes.
class ValueBarRange {
public:
    // Ignores a negative value; else clamps it into Min..Max. True when the
    // change is to be reported: the requested value (before clamping)
    // differs from the value shown before.
    bool SetValue(int v);
    // A negative v is ignored; a minimum above the low point becomes it.
    void SetMin(int v);
    // A negative v is ignored; a maximum below the high point first moves the
    // high point down to it (which may stop at LowPoint + 1), then takes it.
    void SetMax(int v);
    // A negative v is ignored; clamped to Min .. HighPoint - 1.
    void SetLowPoint(int v);
    // A negative v is ignored; above Max raises Max to it; at or below the low
    // point gives LowPoint + 1.
    void SetHighPoint(int v);

    int Value() const { return Value_; }
    int Min() const { return Min_; }
    int Max() const { return Max_; }
    int LowPoint() const { return LowPoint_; }
    int HighPoint() const { return HighPoint_; }
    bool operator==(const ValueBarRange&) const = default;

private:
    int Value_ = 0;
    int Min_ = 0;
    int Max_ = 100;
    int LowPoint_ = 20;
    int HighPoint_ = 80;
};

class TValueBar : public QWidget {
public:
    // A 100 x 20 bar, range 0..100, points 20 and 80, value 0.
    explicit TValueBar(QWidget* parent = nullptr);
    ~TValueBar() override;

    // Fired after a value change was drawn.
    std::function<void(TValueBar* sender)> OnChanged;

    void vSetValue(int v);
    void vSetMin(int v);
    void vSetMax(int v);
    void vSetLowPoint(int v);
    void vSetHighPoint(int v);
    int Value() const { return Range_.Value(); }
    int Min() const { return Range_.Min(); }
    int Max() const { return Range_.Max(); }
    int LowPoint() const { return Range_.LowPoint(); }
    int HighPoint() const { return Range_.HighPoint(); }

    void vSetText(const std::string& text);
    const std::string& Text() const { return Text_; }
    // Caption is the same text under its other name.
    void vSetCaption(const std::string& text) { vSetText(text); }
    const std::string& Caption() const { return Text_; }

    void vSetTextFontSize(int points);
    void vSetTextFontStyle(platform::FontStyles styles);
    void vSetNeedleColor(platform::WindowColor color);
    void vSetBorderColor(platform::WindowColor color);
    void vSetBGColor(platform::WindowColor color);
    void vSetLowColor(platform::WindowColor color);
    void vSetMainColor(platform::WindowColor color);
    void vSetHighColor(platform::WindowColor color);
    void vSetTextFontColor(platform::WindowColor color);
    void vSetValueBarMode(TdValueBarMode mode);
    void vSetNeedleWidth(int width);
    void vSetBorderWidth(int width);
    void vSetTextEnabled(bool enabled);
    void vSetNeedleEnabled(bool enabled);
    void vSetShowDesignBar(bool show);

    int TextFontSize() const { return TextFontSize_; }
    platform::FontStyles TextFontStyle() const { return TextFontStyle_; }
    platform::WindowColor NeedleColor() const { return NeedleColor_; }
    platform::WindowColor BorderColor() const { return BorderColor_; }
    platform::WindowColor BgColor() const { return BgColor_; }
    platform::WindowColor LowColor() const { return LowColor_; }
    platform::WindowColor MainColor() const { return MainColor_; }
    platform::WindowColor HighColor() const { return HighColor_; }
    platform::WindowColor TextFontColor() const { return TextFontColor_; }
    TdValueBarMode ValueBarMode() const { return ValueBarMode_; }
    int NeedleWidth() const { return NeedleWidth_; }
    int BorderWidth() const { return BorderWidth_; }
    bool TextEnabled() const { return TextEnabled_; }
    bool NeedleEnabled() const { return NeedleEnabled_; }
    bool ShowDesignBar() const { return ShowDesignBar_; }

    // Marks the picture stale and, while the bar shows, paints it at once
    // (or, with PaintAtOnce off, with its window at the event loop's next
    // turn); a bar hidden on purpose draws nothing until it is shown again.
    void Paint();
    // On (the default): a change is painted before its setter returns, so the
    // bar moves while the main thread works through a wait (a channel scan).
    // Off: changes are painted with the rest of the window, once per turn of
    // the event loop however many came in it (a bar of a polled slave).
    void vSetPaintAtOnce(bool atOnce) { PaintAtOnce_ = atOnce; }
    bool PaintAtOnce() const { return PaintAtOnce_; }
    // Draws the bar into the back image.
    void vDraw();
    // The bar's picture, drawn first when a change made it stale (not while
    // the bar is hidden on purpose).
    const QImage& Bitmap() const;

    // The border rectangle (left, top, right, bottom; right and bottom
    // exclusive) for a bar of w x h and a border pen of the given width.
    struct EdgeRect {
        int Left, Top, Right, Bottom;
        bool operator==(const EdgeRect&) const = default;
    };
    static EdgeRect BorderRect(int w, int h, int borderWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool HiddenOnPurpose() const;
    void DrawIfStale() const;
    // Stores a property and paints when its value changed.
    template <typename T>
    void Change(T& field, const T& value)
    {
        if (field == value) return;
        field = value;
        Paint();
    }
    const QFont& TextFont() const;

    QImage Bitmap_;
    bool Stale_ = true;  // a change is not drawn into Bitmap_ yet
    bool PaintAtOnce_ = true;
    ValueBarRange Range_;
    platform::WindowColor LowColor_ = platform::clYellow;
    platform::WindowColor MainColor_ = platform::clTeal;
    platform::WindowColor HighColor_ = platform::clRed;
    platform::WindowColor BgColor_ = platform::clWhite;
    platform::WindowColor BorderColor_ = platform::clBlack;
    platform::WindowColor NeedleColor_ = platform::clBlack;
    platform::WindowColor TextFontColor_ = platform::clWindowText;
    platform::FontStyles TextFontStyle_ = 0;
    TdValueBarMode ValueBarMode_ = vbmVALUEBAR;
    std::string Text_;
    int TextFontSize_ = 8;
    int NeedleWidth_ = 1;
    int BorderWidth_ = 1;
    bool TextEnabled_ = false;
    bool NeedleEnabled_ = true;
    bool ShowDesignBar_ = false;
};
