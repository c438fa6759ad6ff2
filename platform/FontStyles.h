#pragma once
// The font style set of the controls' texts (bold, italic, underline,
// strike-out), kept as bit flags so that it is stored and compared as a set.
#include <QGuiApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <cstdint>

namespace platform {

enum FontStyle : std::uint8_t {
    fsBold = 0x01,
    fsItalic = 0x02,
    fsUnderline = 0x04,
    fsStrikeOut = 0x08,
};
using FontStyles = std::uint8_t;

// Sets the font's weight, slant and lines to the style set.
inline void ApplyFontStyles(QFont& font, FontStyles styles)
{
    font.setBold((styles & fsBold) != 0);
    font.setItalic((styles & fsItalic) != 0);
    font.setUnderline((styles & fsUnderline) != 0);
    font.setStrikeOut((styles & fsStrikeOut) != 0);
}

// The font of a control's own text: the application font at the given size
// (points when positive, pixels when negative, the application's size at 0)
// with the style set.
inline QFont ControlTextFont(int size, FontStyles styles)
{
    QFont font = QGuiApplication::font();
    if (size > 0)
        font.setPointSize(size);
    else if (size < 0)
        font.setPixelSize(-size);
    ApplyFontStyles(font, styles);
    return font;
}

// Metrics of a font as drawn on an image: the controls measure their texts
// on the device they draw on, so that measuring and drawing agree whatever
// screen there is (or none).
inline QFontMetrics ImageFontMetrics(const QFont& font)
{
    static const QImage device(1, 1, QImage::Format_RGB32);
    return QFontMetrics(font, &device);
}

}  // namespace platform
