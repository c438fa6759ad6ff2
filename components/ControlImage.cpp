#include "components/ControlImage.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/FontStyles.h"
#include "platform/Text.h"

bool FitControlImage(QImage& image, int width, int height)
{
    if (width <= 0 || height <= 0) {
        image = QImage();
        return false;
    }
    if (image.size() != QSize(width, height)) image = QImage(width, height, QImage::Format_RGB32);
    return true;
}

namespace {

// A control image font with its metrics and the advances of the texts
// measured in it.
struct TImageFont {
    QFont Font;
    QFontMetrics Metrics;
    std::unordered_map<std::string, int> Advances;
    std::unordered_map<std::string, QStaticText> Laid;
    qreal Ascent = 0;
    // The font as a painter on a control image resolves it. A painter makes
    // that font anew at every selection; while this copy holds it, the new
    // one finds its font engine (with the glyphs already drawn) in Qt's font
    // cache instead of loading it again.
    QFont PainterFont;
    bool PainterFontKept = false;
};

// The control image fonts by size and style, for the application font they
// were made from. Main thread only, as every widget.
struct TImageFontCache {
    QFont ApplicationFont;
    std::map<std::pair<int, platform::FontStyles>, TImageFont> Fonts;
};

// The texts an indicator shows are a handful of marks and states; a table
// that grows past this (texts of values) starts again.
constexpr std::size_t kMaxRememberedAdvances = 256;

TImageFont& ImageFontEntry(int size, platform::FontStyles styles)
{
    static TImageFontCache cache;
    const QFont application = QGuiApplication::font();
    if (!(application == cache.ApplicationFont)) {
        cache.Fonts.clear();
        cache.ApplicationFont = application;
    }
    const auto key = std::make_pair(size, styles);
    auto it = cache.Fonts.find(key);
    if (it == cache.Fonts.end()) {
        static const QImage device(1, 1, QImage::Format_RGB32);
        const QFont font(platform::ControlTextFont(size, styles), &device);
        it = cache.Fonts.emplace(key, TImageFont{font, platform::ImageFontMetrics(font), {}, {}, QFontMetricsF(font, &device).ascent()}).first;
    }
    return it->second;
}

}  // namespace

const QFont& ControlImageFont(int size, platform::FontStyles styles) { return ImageFontEntry(size, styles).Font; }

TCentredText PlaceCentredText(QPainter& painter, int fontSize, platform::FontStyles fontStyles,
                              const std::string& text, int width, int height)
{
    TImageFont& font = ImageFontEntry(fontSize, fontStyles);
    painter.setFont(font.Font);
    if (!font.PainterFontKept) {
        font.PainterFont = painter.font();
        font.PainterFontKept = true;
    }
    TCentredText placed;
    placed.Text = platform::FromBytes(text);
    auto advance = font.Advances.find(text);
    if (advance == font.Advances.end()) {
        if (font.Advances.size() >= kMaxRememberedAdvances) font.Advances.clear();
        advance = font.Advances.emplace(text, font.Metrics.horizontalAdvance(placed.Text)).first;
    }
    auto laid = font.Laid.find(text);
    if (laid == font.Laid.end()) {
        if (font.Laid.size() >= kMaxRememberedAdvances) font.Laid.clear();
        laid = font.Laid.emplace(text, QStaticText(placed.Text)).first;
        laid->second.setTextFormat(Qt::PlainText);
        laid->second.prepare(QTransform(), font.Font);
    }
    placed.Laid = &laid->second;
    const int cx = advance->second;
    const int cy = font.Metrics.height();
    placed.Box = QRect(width / 2 - cx / 2, height / 2 - cy / 2, cx, cy);
    placed.Origin = QPoint(placed.Box.left(), placed.Box.top() + font.Metrics.ascent());
    placed.LaidAt = QPointF(placed.Origin.x(), placed.Origin.y() - font.Ascent);
    return placed;
}

void DrawCentredText(QPainter& painter, const TCentredText& placed)
{
    painter.drawStaticText(placed.LaidAt, *placed.Laid);
}
