#include "platform/WindowColors.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace platform {

namespace {

QColor SystemColor(std::uint32_t index)
{
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
    case 0x00: return palette.color(QPalette::Button);           // scroll bar
    case 0x01: return palette.color(QPalette::Window);           // desktop
    case 0x02: return palette.color(QPalette::Highlight);        // active caption
    case 0x03: return palette.color(QPalette::Mid);              // inactive caption
    case 0x04: return palette.color(QPalette::Window);           // menu
    case 0x05: return palette.color(QPalette::Base);             // window
    case 0x06: return palette.color(QPalette::Shadow);           // window frame
    case 0x07: return palette.color(QPalette::WindowText);       // menu text
    case 0x08: return palette.color(QPalette::Text);             // window text
    case 0x09: return palette.color(QPalette::HighlightedText);  // caption text
    case 0x0A: return palette.color(QPalette::Button);           // active border
    case 0x0B: return palette.color(QPalette::Button);           // inactive border
    case 0x0C: return palette.color(QPalette::Mid);              // MDI work space
    case 0x0D: return palette.color(QPalette::Highlight);
    case 0x0E: return palette.color(QPalette::HighlightedText);
    case 0x0F: return palette.color(QPalette::Button);           // button face
    case 0x10: return palette.color(QPalette::Dark);             // button shadow
    case 0x11: return palette.color(QPalette::Disabled, QPalette::Text);
    case 0x12: return palette.color(QPalette::ButtonText);
    case 0x13: return palette.color(QPalette::Disabled, QPalette::WindowText);
    case 0x14: return palette.color(QPalette::Light);            // button highlight
    case 0x15: return palette.color(QPalette::Shadow);           // 3D dark shadow
    case 0x16: return palette.color(QPalette::Midlight);         // 3D light
    case 0x17: return palette.color(QPalette::ToolTipText);
    case 0x18: return palette.color(QPalette::ToolTipBase);
    default: return QColor(Qt::black);
    }
}

}  // namespace

QColor ToQColor(WindowColor color)
{
    if ((color & 0xFF000000u) == 0x80000000u) return SystemColor(color & 0xFFu);
    return QColor(static_cast<int>(color & 0xFFu), static_cast<int>((color >> 8) & 0xFFu),
                  static_cast<int>((color >> 16) & 0xFFu));
}

WindowColor FromQColor(const QColor& color)
{
    return static_cast<WindowColor>(color.red()) | (static_cast<WindowColor>(color.green()) << 8) |
           (static_cast<WindowColor>(color.blue()) << 16);
}

}  // namespace platform
