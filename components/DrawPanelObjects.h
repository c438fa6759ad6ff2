#pragma once
// The content of a drawing panel: named icons at back-plane positions and
// directed, labelled links from one icon to another, with the two lists the
// panel owns and the geometry the panel asks of them.
//
// A link points at the Pos fields of its two icon objects, so it always sees
// their current positions; the panel deletes an icon's links before the icon.
// Names are compared exactly; a lookup by name answers the first match.
// Main thread only.
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DynamicList.h"
#include "platform/WindowColors.h"

class TXMLNode;

class TDPIconObject {
public:
    TDPIconObject() = default;
    TDPIconObject(std::string name, std::string label, QPoint pos, int imageIndex);

    // Top-left corner of the label text: centred under the icon, its bottom
    // edge 3 pixels above the point offset below the centre.
    QPoint GetLabelPos(int textHeight, int textWidth, int offset) const;

    // Appends "ICON_LABEL", "ICON_NAME", "ICON_INDEX", "ICON_XPOS", "ICON_YPOS".
    void GetSaveData(TXMLNode* node) const;
    // Reads them back; a missing or bad value keeps the field.
    void SetSaveData(const TXMLNode* node);

    std::string Name;
    std::string Label;
    QPoint Pos{0, 0};
    int ImageIndex = 0;
};

class TDPLinkObject {
public:
    TDPLinkObject() = default;
    TDPLinkObject(std::string label, std::string sourceIconName, std::string targetIconName, QPoint* sourcePos,
                  QPoint* targetPos, platform::WindowColor color);
    ~TDPLinkObject();
    TDPLinkObject(const TDPLinkObject&) = delete;
    TDPLinkObject& operator=(const TDPLinkObject&) = delete;

    // Distance between the two ends, truncated.
    int GetLength() const;
    // The label point: half the truncated length back from the target
    // towards the source.
    QPoint GetMidPoint() const;
    // A rectangle of the text's size centred on the label point; right and
    // bottom are the far edges (as the system's rectangles hold them).
    QRect GetLabelRect(int textHeight, int textWidth) const;
    // The point lies strictly inside (a point on the border is outside).
    static bool PointInRect(const QRect& rect, QPoint point);

    // Appends "SOURCE_ICON_NAME", "TARGET_ICON_NAME", "LINK_LABEL", "LINK_COLOR".
    void GetSaveData(TXMLNode* node) const;
    // Clears both position pointers, then reads the four attributes back.
    void SetSaveData(const TXMLNode* node);

    std::string Label;
    std::string SourceIconName;
    std::string TargetIconName;
    QPoint* SourcePos = nullptr;  // the source icon's Pos; not owned
    QPoint* TargetPos = nullptr;  // the target icon's Pos; not owned
    platform::WindowColor Color = 0;
};

// The rectangle of the system's (left, top, right, bottom) with right and
// bottom as given, not one less as QRect(QPoint, QPoint) keeps them.
QRect RectFromEdges(int left, int top, int right, int bottom);
// The far edges of such a rectangle.
inline int RectRight(const QRect& rect) { return rect.x() + rect.width(); }
inline int RectBottom(const QRect& rect) { return rect.y() + rect.height(); }

// The point distance pixels from a on the line towards b, its coordinates
// truncated.
QPoint PointTowards(QPoint a, QPoint b, int distance);

using TDynamicIconList = TDynamicList<TDPIconObject>;
using TDynamicLinkList = TDynamicList<TDPLinkObject>;

class TDPIconObjectList {
public:
    TDPIconObjectList();
    ~TDPIconObjectList();
    TDPIconObjectList(const TDPIconObjectList&) = delete;
    TDPIconObjectList& operator=(const TDPIconObjectList&) = delete;

    std::function<void(TDPIconObject*)> OnItemCreated;
    std::function<void(const std::string&)> AfterItemDelete;

    // Adds the icon under its name (an empty name gives the item, not the
    // icon, a random unused name), then reports it.
    TDPIconObject* Add(const std::string& name, const std::string& label, QPoint pos, int imageIndex);
    // Removes the first icon of that name and reports the name; nothing when none.
    void Delete(const std::string& name);
    // Removes every icon; no event.
    void Clear();
    std::uint32_t GetCount() const;
    TDPIconObject* GetIcon(std::uint32_t index) const;
    TDPIconObject* GetIcon(const std::string& name) const;
    bool Exists(const std::string& name) const;
    // The item names in list order; valid until the next call.
    const std::vector<std::string>* GetNameList();

    // One "ICON_ITEM" child per icon, in list order.
    void GetSaveData(TXMLNode* listNode) const;
    // One new icon per child (whatever its name), appended without events.
    void SetSaveData(const TXMLNode* listNode);

private:
    TDynamicIconList Items_;
    std::vector<std::string> NameList_;
};

class TDPLinkObjectList {
public:
    TDPLinkObjectList();
    ~TDPLinkObjectList();
    TDPLinkObjectList(const TDPLinkObjectList&) = delete;
    TDPLinkObjectList& operator=(const TDPLinkObjectList&) = delete;

    std::function<void(TDPLinkObject*)> OnItemCreated;
    std::function<void(const std::string& source, const std::string& target)> AfterItemDelete;

    // The key a link is stored under: source ":" target.
    static std::string Key(const std::string& source, const std::string& target);

    // Adds a link unless one of the same key exists (an empty label becomes
    // the key); the new link is reported. Answers the link added, or null.
    TDPLinkObject* Add(const std::string& source, const std::string& target, const std::string& label,
                       QPoint* sourcePos, QPoint* targetPos, platform::WindowColor color);
    // Removes the link of that key and reports the two names; nothing when none.
    void Delete(const std::string& source, const std::string& target);
    // Deletes (and reports) every link that starts or ends at the icon.
    void DeleteIconLinks(const std::string& iconName);
    // Removes every link; no event.
    void Clear();
    std::uint32_t GetCount() const;
    TDPLinkObject* GetLink(std::uint32_t index) const;
    TDPLinkObject* GetLink(const std::string& source, const std::string& target) const;
    // Some link has exactly these two names.
    bool Exists(const std::string& source, const std::string& target) const;
    void SetColor(const std::string& source, const std::string& target, platform::WindowColor color);
    // source "=" target per link.
    const std::vector<std::string>* GetNameList();
    const std::vector<std::string>* GetSourceNameList();
    const std::vector<std::string>* GetTargetNameList();

    // One "LINK_ITEM" child per link, in list order.
    void GetSaveData(TXMLNode* listNode) const;
    // One new link per child, appended under its key without events and
    // without position pointers.
    void SetSaveData(const TXMLNode* listNode);
    // Removes the link at the index without an event (a loaded link that
    // names no icon).
    void Discard(std::uint32_t index);

private:
    TDynamicLinkList Items_;
    std::vector<std::string> NameList_;
    std::vector<std::string> SourceNameList_;
    std::vector<std::string> TargetNameList_;
};
