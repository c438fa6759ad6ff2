#pragma once
// LED indicator: a small control that shows an on/off state as a filled
// circle or rectangle in its on, off or disabled colour, with an optional
// text in the middle. It is the status lamp of most windows; the block of the
// block model view derives from it.
//
// The LED draws into a back image (QPainter, no antialiasing) and copies that
// image when Qt paints it, so it can be drawn and checked without a screen.
// The last pictures drawn are kept and shared by LEDs that look the same, so
// an LED that shows a look again (the operation LED at every poll) copies no
// drawing work. A setter that changes what the LED shows only asks for a paint;
// the image is drawn at the next paint (or when Bitmap is read), once for
// any number of changes, and a setter that changes nothing draws nothing.
// Within a paint batch (platform/PaintBatch.h) the paint is owed to the
// batch and made at its end, without a turn of the event loop of its own.
// Colours are window colours (0x00BBGGRR, or a system colour).
#include <QImage>
#include <QSize>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/FontStyles.h"
#include "platform/PaintBatch.h"
#include "platform/WindowColors.h"

enum _LedShape : std::uint8_t { lsCircle = 0, lsRectangle = 1 };

class QColor;

class TLed : public QWidget, private platform::PaintClient {
public:
    // An LED with the default settings: off, circle, no text, 50 x 50.
    explicit TLed(QWidget* parent = nullptr);
    // An LED that shows the given text in the given shape (text drawing on,
    // border width 0, which draws a one-pixel outline).
    TLed(QWidget* parent, const std::string& text, _LedShape shape);
    ~TLed() override;

    // Fired by a click while the LED is enabled, after any state change.
    std::function<void(TLed* sender)> OnLedClick;
    // Fired when the state changed (not when the same state is set again).
    std::function<void(TLed* sender, bool ledState)> OnStateChange;
    // A click toggles the state.
    bool ChangeStateOnClick = false;

    void vSetLedState(bool state);
    bool bGetLedState() const { return LedState_; }

    void vSetLedText(const std::string& text);
    const std::string& LedText() const { return LedText_; }
    // Caption is the same text under its other name.
    void vSetCaption(const std::string& text) { vSetLedText(text); }
    const std::string& Caption() const { return LedText_; }

    // Clamped to 1..5; setting the stored size again does nothing.
    void vSetBorderSize(int size);
    int BorderSize() const { return BorderSize_; }

    // The LED's own enabled flag: while clear the LED is drawn in its
    // disabled colour and ignores clicks. The widget's own enabling is not
    // touched.
    void vSetEnabled(bool enabled);
    bool Enabled() const { return Enabled_; }

    void vSetBorderColor(platform::WindowColor color);
    void vSetONColor(platform::WindowColor color);
    void vSetOFFColor(platform::WindowColor color);
    void vSetBGColor(platform::WindowColor color);
    void vSetColorDisabled(platform::WindowColor color);
    void vSetLedTextFontColor(platform::WindowColor color);
    void vSetLedShape(_LedShape shape);
    void vSetLedTextFontStyle(platform::FontStyles styles);
    void vSetLedTextFontSize(int points);
    void vSetAutoSize(bool autoSize);
    void vSetLedTextEnabled(bool enabled);

    platform::WindowColor BorderColor() const { return BorderColor_; }
    platform::WindowColor ONColor() const { return ONColor_; }
    platform::WindowColor OFFColor() const { return OFFColor_; }
    platform::WindowColor BGColor() const { return BGColor_; }
    platform::WindowColor DisabledColor() const { return DisabledColor_; }
    platform::WindowColor LedTextFontColor() const { return LedTextFontColor_; }
    _LedShape LedShape() const { return LedShape_; }
    platform::FontStyles LedTextFontStyle() const { return LedTextFontStyle_; }
    int LedTextFontSize() const { return LedTextFontSize_; }
    bool AutoSize() const { return AutoSize_; }
    bool LedTextEnabled() const { return LedTextEnabled_; }

    // Aligned to its parent's client area: the LED fills its parent and
    // follows its size; AutoSize then never widens it.
    void vSetAlignClient(bool alignClient);
    bool AlignClient() const { return AlignClient_; }

    // The click notification: toggles the state when ChangeStateOnClick is
    // set, then fires OnLedClick; nothing at all while the LED is disabled.
    // A left-button release over the LED calls it.
    virtual void Click();

    // Draws the back image at once and has the widget show it.
    void Paint();
    // Holds back the paint of changes until ReleasePaint, which asks for one
    // when the LED's picture is not the one painted last: a look shown only
    // for a moment need not be painted, and an LED back at the look on
    // screen paints nothing. The LED's values change at once all the same.
    void HoldPaint();
    void ReleasePaint();
    bool PaintHeld() const { return PaintHeld_; }
    // Makes the back image: the picture kept for an LED that looks the
    // same (any LED of the process), else drawn and kept.
    virtual void vDraw();
    // How many pictures are kept for all LEDs (bounded).
    static std::size_t KeptPictureCount();
    // The back image as the LED shows now (drawn first when out of date).
    const QImage& Bitmap() const;
    // How many times the back image was made (drawn or taken from the
    // kept pictures).
    std::uint64_t DrawCount() const { return DrawCount_; }

    // The size of the LED text in the LED's text font.
    QSize TextExtent() const;
    // The width AutoSize gives an LED of the given width for a text of the
    // given width: widened to text + 6 when narrower than that, else kept.
    static int AutoSizeWidth(int width, int textWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyDefaults();
    // What the LED shows changed: the image is out of date and a paint is
    // asked for (or owed to the open paint batch).
    void Changed();
    // Asks for the paint (or owes it to the open paint batch).
    void RequestPaint();
    void PaintOwed() override;
    const QFont& TextFont() const;
    // Draws the LED into the back image (of the LED's size).
    void DrawPicture(const QColor& fill, const QColor& background, const QColor& border, bool withText);
    // Widens the LED to its text when AutoSize asks for it.
    void ApplyAutoSize();
    void FollowParent();

    QImage Bitmap_;
    platform::WindowColor ONColor_ = platform::clLime;
    platform::WindowColor OFFColor_ = platform::clGreen;
    platform::WindowColor DisabledColor_ = platform::clGray;
    platform::WindowColor BGColor_ = platform::clBtnFace;
    platform::WindowColor LedTextFontColor_ = platform::clWindowText;
    platform::WindowColor BorderColor_ = platform::clBlack;
    _LedShape LedShape_ = lsCircle;
    platform::FontStyles LedTextFontStyle_ = 0;
    std::string LedText_;
    int LedTextFontSize_ = 8;
    int BorderSize_ = 1;
    bool LedState_ = false;
    bool PreviousState_ = false;
    bool Enabled_ = true;
    bool LedTextEnabled_ = false;
    bool AutoSize_ = false;
    bool AlignClient_ = false;
    bool LeftPressed_ = false;
    bool Stale_ = true;
    bool PaintOwed_ = false;
    bool PaintHeld_ = false;
    bool ChangedWhileHeld_ = false;
    // What the LED's picture is made of, as painted last.
    struct Look {
        std::string Text;
        QSize Size;
        platform::WindowColor Colors[6] = {};
        platform::FontStyles FontStyle = 0;
        int FontSize = 0;
        int BorderSize = 0;
        _LedShape Shape = lsCircle;
        bool State = false;
        bool Enabled = false;
        bool TextEnabled = false;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;
    // Whether the LED's look is the one painted last.
    bool ShowsPainted() const;
    Look Painted_;
    bool PaintedOnce_ = false;
    std::uint64_t DrawCount_ = 0;
};
