#pragma once
// The place, size and visibility of a tool window as its workspace node keeps
// them: TOP, LEFT, WIDTH, HEIGHT and VISIBLE, in that order.
#include <QWidget>
#include <string>

#include "components/Xmlnode.h"

inline void WriteWindowPlacement(TXMLNode* node, const QWidget& window)
{
    node->AddAttribute("TOP", std::to_string(window.y()));
    node->AddAttribute("LEFT", std::to_string(window.x()));
    node->AddAttribute("WIDTH", std::to_string(window.width()));
    node->AddAttribute("HEIGHT", std::to_string(window.height()));
    node->AddAttribute("VISIBLE", window.isVisible() ? "1" : "0");
}
