#pragma once
// The place, size and visibility of a tool window as its workspace node keeps
// them: TOP, LEFT, WIDTH, HEIGHT and VISIBLE, in that order.
#include <QWidget>
#include <string>

#include "components/XmlRead.h"
#include "components/Xmlnode.h"

inline void WriteWindowPlacement(TXMLNode* node, const QWidget& window)
{
    node->AddAttribute("TOP", std::to_string(window.y()));
    node->AddAttribute("LEFT", std::to_string(window.x()));
    node->AddAttribute("WIDTH", std::to_string(window.width()));
    node->AddAttribute("HEIGHT", std::to_string(window.height()));
    node->AddAttribute("VISIBLE", window.isVisible() ? "1" : "0");
}

// Takes the place and size WriteWindowPlacement wrote (each part that is
// there; a size of zero or less is none); true when the node held a place.
inline bool ReadWindowPlacement(const TXMLNode* node, QWidget& window)
{
    std::int32_t top = 0, left = 0, width = 0, height = 0;
    const bool hasTop = ReadXmlAttribute(node, "TOP", top);
    const bool hasLeft = ReadXmlAttribute(node, "LEFT", left);
    if (hasTop || hasLeft) window.move(hasLeft ? left : window.x(), hasTop ? top : window.y());
    const bool hasWidth = ReadXmlAttribute(node, "WIDTH", width) && width > 0;
    const bool hasHeight = ReadXmlAttribute(node, "HEIGHT", height) && height > 0;
    if (hasWidth || hasHeight) window.resize(hasWidth ? width : window.width(), hasHeight ? height : window.height());
    return hasTop || hasLeft;
}
