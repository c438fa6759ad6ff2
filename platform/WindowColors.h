#pragma once
// Window colours as the station stores them: a 32-bit value 0x00BBGGRR, as
// form and settings files hold them. A value whose high byte is 0x80 names a
// system colour (its low byte is the index of the system colour); it takes
// its colour from the application's palette when it is painted.
#include <cstdint>

class QColor;  // Qt Gui's; only the two conversions below use it

namespace platform {

using WindowColor = std::uint32_t;

// Plain colours.
inline constexpr WindowColor clBlack = 0x000000;
inline constexpr WindowColor clMaroon = 0x000080;
inline constexpr WindowColor clGreen = 0x008000;
inline constexpr WindowColor clOlive = 0x008080;
inline constexpr WindowColor clNavy = 0x800000;
inline constexpr WindowColor clPurple = 0x800080;
inline constexpr WindowColor clTeal = 0x808000;
inline constexpr WindowColor clGray = 0x808080;
inline constexpr WindowColor clSilver = 0xC0C0C0;
inline constexpr WindowColor clRed = 0x0000FF;
inline constexpr WindowColor clLime = 0x00FF00;
inline constexpr WindowColor clYellow = 0x00FFFF;
inline constexpr WindowColor clBlue = 0xFF0000;
inline constexpr WindowColor clFuchsia = 0xFF00FF;
inline constexpr WindowColor clAqua = 0xFFFF00;
inline constexpr WindowColor clWhite = 0xFFFFFF;

// System colours (0x80000000 + index).
inline constexpr WindowColor clScrollBar = 0x80000000;
inline constexpr WindowColor clBackground = 0x80000001;
inline constexpr WindowColor clActiveCaption = 0x80000002;
inline constexpr WindowColor clInactiveCaption = 0x80000003;
inline constexpr WindowColor clMenu = 0x80000004;
inline constexpr WindowColor clWindow = 0x80000005;
inline constexpr WindowColor clWindowFrame = 0x80000006;
inline constexpr WindowColor clMenuText = 0x80000007;
inline constexpr WindowColor clWindowText = 0x80000008;
inline constexpr WindowColor clCaptionText = 0x80000009;
inline constexpr WindowColor clActiveBorder = 0x8000000A;
inline constexpr WindowColor clInactiveBorder = 0x8000000B;
inline constexpr WindowColor clAppWorkSpace = 0x8000000C;
inline constexpr WindowColor clHighlight = 0x8000000D;
inline constexpr WindowColor clHighlightText = 0x8000000E;
inline constexpr WindowColor clBtnFace = 0x8000000F;
inline constexpr WindowColor clBtnShadow = 0x80000010;
inline constexpr WindowColor clGrayText = 0x80000011;
inline constexpr WindowColor clBtnText = 0x80000012;
inline constexpr WindowColor clInactiveCaptionText = 0x80000013;
inline constexpr WindowColor clBtnHighlight = 0x80000014;
inline constexpr WindowColor cl3DDkShadow = 0x80000015;
inline constexpr WindowColor cl3DLight = 0x80000016;
inline constexpr WindowColor clInfoText = 0x80000017;
inline constexpr WindowColor clInfoBk = 0x80000018;

// The QColor to paint with: plain colours by their red, green and blue
// bytes; system colours from the application palette (black for an index
// the palette has no role for).
QColor ToQColor(WindowColor color);

// The window colour of a QColor (red + green * 256 + blue * 65536).
WindowColor FromQColor(const QColor& color);

}  // namespace platform
