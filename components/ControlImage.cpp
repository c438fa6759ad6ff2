#include "components/ControlImage.h"

#include <QFontMetrics>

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

TCentredText PlaceCentredText(QPainter& painter, const QFont& font, const std::string& text, int width,
                              int height)
{
    painter.setFont(font);
    const QFontMetrics metrics = platform::ImageFontMetrics(font);
    TCentredText placed;
    placed.Text = platform::FromBytes(text);
    const int cx = metrics.horizontalAdvance(placed.Text);
    const int cy = metrics.height();
    placed.Box = QRect(width / 2 - cx / 2, height / 2 - cy / 2, cx, cy);
    placed.Origin = QPoint(placed.Box.left(), placed.Box.top() + metrics.ascent());
    return placed;
}
