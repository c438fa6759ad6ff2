#include "components/DrawPanelObjects.h"

#include <cmath>
#include <utility>

#include "components/Xmlnode.h"
#include "core/ValueTypes.h"

namespace {

// Hands an item to the list that is to own it; an item the list refuses (its
// key is taken) is deleted and the refusal passed on.
template <class List, class Item>
void AddOwned(List& list, Item* item, const std::string& key)
{
    try {
        list.Add(item, key);
    } catch (...) {
        delete item;
        throw;
    }
}

}  // namespace

// ---------------------------------------------------------------- icon

TDPIconObject::TDPIconObject(std::string name, std::string label, QPoint pos, int imageIndex)
    : Name(std::move(name)), Label(std::move(label)), Pos(pos), ImageIndex(imageIndex)
{
}

QPoint TDPIconObject::GetLabelPos(int textHeight, int textWidth, int offset) const
{
    // Two truncated halves: an odd height lifts the text by one pixel less.
    return QPoint(Pos.x() - textWidth / 2, Pos.y() + offset - 3 - textHeight / 2 - textHeight / 2);
}

void TDPIconObject::GetSaveData(TXMLNode* node) const
{
    if (!node) return;
    node->AddAttribute("ICON_LABEL", Label);
    node->AddAttribute("ICON_NAME", Name);
    node->AddAttribute("ICON_INDEX", IntToString(ImageIndex));
    node->AddAttribute("ICON_XPOS", IntToString(Pos.x()));
    node->AddAttribute("ICON_YPOS", IntToString(Pos.y()));
}

void TDPIconObject::SetSaveData(const TXMLNode* node)
{
    if (!node) return;
    Label = node->strGetAttributeValue("ICON_LABEL", Label);
    Name = node->strGetAttributeValue("ICON_NAME", Name);
    ImageIndex = node->i32GetAttributeValue("ICON_INDEX", IntToString(ImageIndex));
    Pos.setX(node->i32GetAttributeValue("ICON_XPOS", IntToString(Pos.x())));
    Pos.setY(node->i32GetAttributeValue("ICON_YPOS", IntToString(Pos.y())));
}

// ---------------------------------------------------------------- link

TDPLinkObject::TDPLinkObject(std::string label, std::string sourceIconName, std::string targetIconName,
                             QPoint* sourcePos, QPoint* targetPos, platform::WindowColor color)
    : Label(std::move(label)),
      SourceIconName(std::move(sourceIconName)),
      TargetIconName(std::move(targetIconName)),
      SourcePos(sourcePos),
      TargetPos(targetPos),
      Color(color)
{
}

TDPLinkObject::~TDPLinkObject()
{
    SourcePos = nullptr;
    TargetPos = nullptr;
}

namespace {

// The ends of a link; (0, 0) for an end without a position.
QPoint EndPoint(const QPoint* point) { return point ? *point : QPoint(0, 0); }

}  // namespace

int TDPLinkObject::GetLength() const
{
    const QPoint s = EndPoint(SourcePos);
    const QPoint t = EndPoint(TargetPos);
    const double dx = std::abs(static_cast<double>(t.x()) - s.x());
    const double dy = std::abs(static_cast<double>(t.y()) - s.y());
    return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

QPoint TDPLinkObject::GetMidPoint() const
{
    return PointTowards(EndPoint(TargetPos), EndPoint(SourcePos), GetLength() / 2);
}

QPoint PointTowards(QPoint a, QPoint b, int distance)
{
    const double dx = std::abs(static_cast<double>(a.x()) - b.x());
    const double dy = std::abs(static_cast<double>(a.y()) - b.y());
    if (dx == 0) return QPoint(a.x(), a.y() > b.y() ? a.y() - distance : a.y() + distance);
    const double angle = std::atan(dy / dx);
    const double x = a.x() > b.x() ? a.x() - std::cos(angle) * distance : a.x() + std::cos(angle) * distance;
    const double y = a.y() > b.y() ? a.y() - std::sin(angle) * distance : a.y() + std::sin(angle) * distance;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

QRect RectFromEdges(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

QRect TDPLinkObject::GetLabelRect(int textHeight, int textWidth) const
{
    const QPoint m = GetMidPoint();
    return RectFromEdges(m.x() - textWidth / 2, m.y() - textHeight / 2, m.x() + textWidth / 2,
                         m.y() + textHeight / 2);
}

bool TDPLinkObject::PointInRect(const QRect& rect, QPoint point)
{
    return rect.x() < point.x() && point.x() < RectRight(rect) && rect.y() < point.y() &&
           point.y() < RectBottom(rect);
}

void TDPLinkObject::GetSaveData(TXMLNode* node) const
{
    if (!node) return;
    node->AddAttribute("SOURCE_ICON_NAME", SourceIconName);
    node->AddAttribute("TARGET_ICON_NAME", TargetIconName);
    node->AddAttribute("LINK_LABEL", Label);
    node->AddAttribute("LINK_COLOR", IntToString(static_cast<std::int32_t>(Color)));
}

void TDPLinkObject::SetSaveData(const TXMLNode* node)
{
    SourcePos = nullptr;
    TargetPos = nullptr;
    if (!node) return;
    SourceIconName = node->strGetAttributeValue("SOURCE_ICON_NAME", SourceIconName);
    TargetIconName = node->strGetAttributeValue("TARGET_ICON_NAME", TargetIconName);
    Label = node->strGetAttributeValue("LINK_LABEL", Label);
    Color = static_cast<platform::WindowColor>(
        node->i32GetAttributeValue("LINK_COLOR", IntToString(static_cast<std::int32_t>(Color))));
}

// ---------------------------------------------------------------- icon list

TDPIconObjectList::TDPIconObjectList() = default;
TDPIconObjectList::~TDPIconObjectList() = default;

TDPIconObject* TDPIconObjectList::Add(const std::string& name, const std::string& label, QPoint pos,
                                      int imageIndex)
{
    auto* icon = new TDPIconObject(name, label, pos, imageIndex);
    AddOwned(Items_, icon, name);
    if (OnItemCreated) OnItemCreated(icon);
    return icon;
}

void TDPIconObjectList::Delete(const std::string& name)
{
    if (Items_.GetCount() == 0) return;
    if (Items_.DeleteByName(name) && AfterItemDelete) AfterItemDelete(name);
}

void TDPIconObjectList::Clear() { Items_.Clear(); }

std::uint32_t TDPIconObjectList::GetCount() const { return Items_.GetCount(); }

TDPIconObject* TDPIconObjectList::GetIcon(std::uint32_t index) const { return Items_.GetData(index); }

TDPIconObject* TDPIconObjectList::GetIcon(const std::string& name) const { return Items_.Find(name); }

bool TDPIconObjectList::Exists(const std::string& name) const { return Items_.Exists(name); }

const std::vector<std::string>* TDPIconObjectList::GetNameList()
{
    NameList_.clear();
    for (std::uint32_t i = 0; i < Items_.GetCount(); ++i) NameList_.push_back(Items_.GetItem(i)->GetName());
    return &NameList_;
}

void TDPIconObjectList::GetSaveData(TXMLNode* listNode) const
{
    if (!listNode) return;
    for (std::uint32_t i = 0; i < Items_.GetCount(); ++i) Items_.GetData(i)->GetSaveData(listNode->AddNode("ICON_ITEM"));
}

void TDPIconObjectList::SetSaveData(const TXMLNode* listNode)
{
    if (!listNode) return;
    for (std::uint32_t i = 0; i < listNode->u32GetNodeCount(); ++i) {
        auto* icon = new TDPIconObject();
        icon->SetSaveData(listNode->GetNodeAt(i));
        AddOwned(Items_, icon, icon->Name);
    }
}

// ---------------------------------------------------------------- link list

TDPLinkObjectList::TDPLinkObjectList() = default;
TDPLinkObjectList::~TDPLinkObjectList() = default;

std::string TDPLinkObjectList::Key(const std::string& source, const std::string& target)
{
    return source + ":" + target;
}

TDPLinkObject* TDPLinkObjectList::Add(const std::string& source, const std::string& target,
                                      const std::string& label, QPoint* sourcePos, QPoint* targetPos,
                                      platform::WindowColor color)
{
    const std::string key = Key(source, target);
    if (Items_.Exists(key)) return nullptr;  // the existing link stays as it is
    auto* link = new TDPLinkObject(label.empty() ? key : label, source, target, sourcePos, targetPos, color);
    Items_.Add(link, key);
    if (OnItemCreated) OnItemCreated(link);
    return link;
}

void TDPLinkObjectList::Delete(const std::string& source, const std::string& target)
{
    if (Items_.GetCount() == 0) return;
    // Copies: the names may belong to the link about to go.
    const std::string s = source;
    const std::string t = target;
    if (Items_.DeleteByName(Key(s, t)) && AfterItemDelete) AfterItemDelete(s, t);
}

void TDPLinkObjectList::DeleteIconLinks(const std::string& iconName)
{
    const std::string name = iconName;
    std::uint32_t index = 0;
    while (index < Items_.GetCount()) {
        TDPLinkObject* link = Items_.GetData(index);
        if (link->SourceIconName == name || link->TargetIconName == name) {
            const std::uint32_t before = Items_.GetCount();
            Delete(link->SourceIconName, link->TargetIconName);
            // A loaded link whose names contain ":" may not be found under
            // its key: take it out by place so the walk ends.
            if (Items_.GetCount() == before) {
                const std::string s = link->SourceIconName;
                const std::string t = link->TargetIconName;
                Items_.Delete(index);
                if (AfterItemDelete) AfterItemDelete(s, t);
            }
            index = 0;
        } else {
            ++index;
        }
    }
}

void TDPLinkObjectList::Clear() { Items_.Clear(); }

std::uint32_t TDPLinkObjectList::GetCount() const { return Items_.GetCount(); }

TDPLinkObject* TDPLinkObjectList::GetLink(std::uint32_t index) const { return Items_.GetData(index); }

TDPLinkObject* TDPLinkObjectList::GetLink(const std::string& source, const std::string& target) const
{
    return Items_.Find(Key(source, target));
}

bool TDPLinkObjectList::Exists(const std::string& source, const std::string& target) const
{
    for (std::uint32_t i = 0; i < Items_.GetCount(); ++i) {
        const TDPLinkObject* link = Items_.GetData(i);
        if (link->SourceIconName == source && link->TargetIconName == target) return true;
    }
    return false;
}

void TDPLinkObjectList::SetColor(const std::string& source, const std::string& target,
                                 platform::WindowColor color)
{
    if (TDPLinkObject* link = GetLink(source, target)) link->Color = color;
}

const std::vector<std::string>* TDPLinkObjectList::GetNameList()
{
    NameList_.clear();
    for (std::uint32_t i = 0; i < Items_.GetCount(); ++i) {
        const TDPLinkObject* link = Items_.GetData(i);
        NameList_.push_back(link->SourceIconName + "=" + link->TargetIconName);
    }
    return &NameList_;
}

const std::vector<std::string>* TDPLinkObjectList::GetSourceNameList()
{
    SourceNameList_.clear();
    for (std::uint32_t i = 0; i < Items_.GetCount(); ++i) SourceNameList_.push_back(Items_.GetData(i)->SourceIconName);
    return &SourceNameList_;
}

const std::vector<std::string>* TDPLinkObjectList::GetTargetNameList()
{
    TargetNameList_.clear();
    for (std::uint32_t i = 0; i < Items_.GetCount(); ++i) TargetNameList_.push_back(Items_.GetData(i)->TargetIconName);
    return &TargetNameList_;
}

void TDPLinkObjectList::GetSaveData(TXMLNode* listNode) const
{
    if (!listNode) return;
    for (std::uint32_t i = 0; i < Items_.GetCount(); ++i) Items_.GetData(i)->GetSaveData(listNode->AddNode("LINK_ITEM"));
}

void TDPLinkObjectList::SetSaveData(const TXMLNode* listNode)
{
    if (!listNode) return;
    for (std::uint32_t i = 0; i < listNode->u32GetNodeCount(); ++i) {
        auto* link = new TDPLinkObject();
        link->SetSaveData(listNode->GetNodeAt(i));
        AddOwned(Items_, link, Key(link->SourceIconName, link->TargetIconName));
    }
}

void TDPLinkObjectList::Discard(std::uint32_t index) { Items_.Delete(index); }
