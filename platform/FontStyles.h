#pragma once
// The font style set of the controls' texts (bold, italic, underline,
// strike-out), kept as bit flags so that it is stored and compared as a set.
#include <QFont>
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

}  // namespace platform
