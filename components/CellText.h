// The text a grid cell shows when its own text may be too wide.
#pragma once

#include <functional>
#include <string>

// A text that is wider than the cell less the width of "XXXX" is cut at its
// end until it is no wider than the cell less the width of "...." (never past
// the empty text), and "..." is appended.
inline std::string FitCellText(const std::string& text, int cellWidth,
                               const std::function<int(const std::string&)>& widthOf)
{
    if (widthOf(text) <= cellWidth - widthOf("XXXX")) return text;
    std::string cut = text;
    const int room = cellWidth - widthOf("....");
    while (!cut.empty() && widthOf(cut) > room) cut.pop_back();
    return cut + "...";
}
