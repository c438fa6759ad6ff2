#include "mainwindow/MainWindowGeometry.h"

#include <QRect>
#include <algorithm>

#include "core/DovraDialogs.h"

QPoint FindFreeChildPosition(const std::vector<QPoint>& corners, int mainWidth)
{
    constexpr int kStep = 20;
    for (int p = 0; p < mainWidth - kStep; p += kStep) {
        // QRect's right and bottom are inclusive: the square spans p .. p + 20.
        const QRect square(QPoint(p, p), QPoint(p + kStep, p + kStep));
        bool taken = false;
        for (const QPoint& corner : corners) {
            if (DovraBase::PointInRect(square, corner)) {
                taken = true;
                break;
            }
        }
        if (!taken) return {p, p};
    }
    return {0, 0};
}

std::vector<QPoint> TileHorizontallyPositions(const std::vector<QSize>& sizes)
{
    std::vector<QPoint> positions;
    positions.reserve(sizes.size());
    // Each window goes right below the one before it.
    int top = 0;
    for (const QSize& size : sizes) {
        positions.emplace_back(0, top);
        top += size.height();
    }
    return positions;
}

std::vector<QPoint> TileVerticallyPositions(const std::vector<QSize>& sizes, int mainWidth)
{
    std::vector<QPoint> positions;
    positions.reserve(sizes.size());
    // Left to right in rows; a window that does not fit beside the one
    // before starts a new row below the tallest window of the row before.
    int rowTop = 0;
    int rowHeight = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i == 0) {
            positions.emplace_back(0, 0);
            rowHeight = sizes[0].height();
            continue;
        }
        const QPoint previous = positions.back();
        const QSize previousSize = sizes[i - 1];
        if (previous.x() + previousSize.width() + sizes[i].width() < mainWidth) {
            positions.emplace_back(previous.x() + previousSize.width(), rowTop);
            rowHeight = std::max(rowHeight, sizes[i].height());
        } else {
            rowTop += rowHeight;
            rowHeight = sizes[i].height();
            positions.emplace_back(0, rowTop);
        }
    }
    return positions;
}
