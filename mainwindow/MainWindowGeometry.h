#pragma once
// Where the main window puts its slave windows: the free place on the
// diagonal for a new window and the two tiling arrangements. Plain functions
// of the windows' corners and sizes, so the rules are testable without a
// screen. Windows are given in slave-list order.
#include <QPoint>
#include <QSize>
#include <vector>

// The first place (p, p), p = 0, 20, 40, ... below mainWidth - 20, where no
// window has its top-left corner inside the square (p, p)-(p + 20, p + 20),
// edges included; (0, 0) when every step is taken.
QPoint FindFreeChildPosition(const std::vector<QPoint>& corners, int mainWidth);

// "Tile Horizontally": the windows stacked at left 0, each right below the
// one before it (top = the sum of the heights above).
std::vector<QPoint> TileHorizontallyPositions(const std::vector<QSize>& sizes);

// "Tile Vertically": the first window at (0, 0); each next one to the right
// of the previous one while previous left + previous width + its own width
// stays below mainWidth, else at the start of a new row below the tallest
// window of the row before, so no two windows overlap.
std::vector<QPoint> TileVerticallyPositions(const std::vector<QSize>& sizes, int mainWidth);
