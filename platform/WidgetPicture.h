#pragma once
// A widget and its children drawn into an image, without a screen: used to
// save what a window shows as a picture.
#include <QImage>
#include <QPainter>
#include <QWidget>

namespace platform {

inline QImage WidgetPicture(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(widget.palette().window().color());
    QPainter painter(&image);
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

}  // namespace platform
