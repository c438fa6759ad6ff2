#include "components/DrawPanel.h"

#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <cmath>

#include "components/DrawPanelPictures.h"
#include "components/Xmlnode.h"
#include "core/ValueTypes.h"
#include "platform/FontStyles.h"
#include "platform/Text.h"

using platform::ToQColor;
using platform::WindowColor;

namespace {

// The largest back plane in either direction.
constexpr int kMaxBackPlane = 2000;
// The fixed distance from an edge within which a held icon drags the view.
constexpr int kDragEdge = 50;

int Trunc(double value) { return static_cast<int>(value); }

// A solid or dotted pen of the system's kind (no antialiasing is drawn).
QPen LinePen(WindowColor color, int width, bool dotted = false)
{
    QPen pen(ToQColor(color));
    pen.setWidth(std::max(1, width));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    if (dotted) pen.setDashPattern({1.0, 1.0});
    return pen;
}

// An unfilled rectangle (left, top) to (right, bottom), right and bottom
// edges excluded.
void FrameRect(QPainter& painter, int left, int top, int right, int bottom, const QPen& pen)
{
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(left, top, right - left - 1, bottom - top - 1);
}

// The child of that name, without creating one.
const TXMLNode* FindChild(const TXMLNode* node, const std::string& name)
{
    for (std::uint32_t i = 0; i < node->u32GetNodeCount(); ++i)
        if (node->GetNodeAt(i)->Name == name) return node->GetNodeAt(i);
    return nullptr;
}

TShiftState ShiftFromEvent(const QMouseEvent* event)
{
    TShiftState shift = 0;
    const Qt::KeyboardModifiers keys = event->modifiers();
    if (keys & Qt::ShiftModifier) shift |= ssShift;
    if (keys & Qt::AltModifier) shift |= ssAlt;
    if (keys & Qt::ControlModifier) shift |= ssCtrl;
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons & Qt::LeftButton) shift |= ssLeft;
    if (buttons & Qt::RightButton) shift |= ssRight;
    if (buttons & Qt::MiddleButton) shift |= ssMiddle;
    return shift;
}

bool ButtonFromEvent(const QMouseEvent* event, TMouseButton& button)
{
    switch (event->button()) {
    case Qt::LeftButton: button = mbLeft; return true;
    case Qt::RightButton: button = mbRight; return true;
    case Qt::MiddleButton: button = mbMiddle; return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- drag timer

TDPThread::TDPThread(TDrawPanel* panel, std::uint16_t step) : ScrollStep(step), Panel_(panel)
{
    Timer_.setInterval(10);
    QObject::connect(&Timer_, &QTimer::timeout, [this] { Poll(); });
}

void TDPThread::Wake()
{
    if (Finished || Timer_.isActive()) return;
    if (Panel_->u32GetIconCount() == 0 || !(Panel_->GetShiftStateOnParentPlane() & ssLeft)) return;
    Timer_.start();
}

void TDPThread::Poll()
{
    if (Finished || Panel_->u32GetIconCount() == 0 || !(Panel_->GetShiftStateOnParentPlane() & ssLeft)) {
        Timer_.stop();
        return;
    }
    try {
        vSyncDrag();
    } catch (...) {
        // A failing step ends dragging for good; nothing is reported.
        Finished = true;
        Timer_.stop();
    }
}

void TDPThread::vSyncDrag()
{
    TDrawPanel& p = *Panel_;
    const int left = 0;
    const int top = 0;
    const int right = p.ClientWidth();
    const int bottom = p.ClientHeight();
    int h = p.ScrollH();
    int v = p.ScrollV();
    // The scroll bars' page size is never set: their range ends at their maximum.
    const int hp = 0;
    const int vp = 0;
    const QPoint mouse = p.GetMousePosOnParentPlane();
    const int bw = p.GetBackPlaneWidth();
    const int bh = p.GetBackPlaneHeight();
    const int a = p.AutoScrollWidth;
    const int r = p.GetMaxRadius();
    const int s = ScrollStep;

    if (p.GroupMoving_) {
        if (mouse.x() > right - a)
            h = bw - hp > h ? h + s : bw - hp;
        else if (mouse.x() < a)
            h = h - s;
        if (mouse.y() > bottom - a)
            v = bh - vp > v ? v + s : bh - vp;
        else if (mouse.y() < a)
            v = v - s;
    } else if (p.IconActive_ && (p.ShiftStateOnParentPlane_ & ssLeft) && p.ActiveIcon_) {
        QPoint& pos = p.ActiveIcon_->Pos;
        int x = pos.x();
        int y = pos.y();
        if (x - h > right - r && mouse.x() > right - kDragEdge) {
            x = x + s < bw - r ? x + s : bw - r;
            h = h + s < bw ? h + s : bw;
        } else if (x - h < left + r && mouse.x() < kDragEdge) {
            x = x - s > r ? x - s : r;
            h = h - s > 0 ? h - s : 0;
        }
        if (y - v < top + r && mouse.y() < kDragEdge) {
            y = y - s > r ? y - s : r;
            v = v - s > 0 ? v - s : 0;
        } else if (y - v > bottom - r && mouse.y() > bottom - kDragEdge) {
            y = y + s < bh - r ? y + s : bh - r;
            v = v + s < bh ? v + s : bh;
        }
        pos = QPoint(x, y);
    } else {
        return;
    }
    // A scroll bar keeps its position within its range; a change repaints.
    p.HorzScrollBar_->setValue(h);
    p.VertScrollBar_->setValue(v);
}

// ---------------------------------------------------------------- life cycle

TDrawPanel::TDrawPanel(QWidget* parent) : QWidget(parent), DPThread_(this, 20)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    HorzScrollBar_ = new QScrollBar(Qt::Horizontal, this);
    VertScrollBar_ = new QScrollBar(Qt::Vertical, this);
    vDefaultIconPicture();
    QObject::connect(HorzScrollBar_, &QScrollBar::valueChanged, this, [this] { vScrollBarOnChange(); });
    QObject::connect(VertScrollBar_, &QScrollBar::valueChanged, this, [this] { vScrollBarOnChange(); });
    BackPlane_ = QImage(kMaxBackPlane, kMaxBackPlane, QImage::Format_RGB32);
    BackPlane_.fill(ToQColor(Color_Background));
    IconList_.OnItemCreated = [this](TDPIconObject* icon) { vDoOnIconCreated(icon); };
    IconList_.AfterItemDelete = [this](const std::string& name) { vDoAfterIconDelete(name); };
    LinkList_.OnItemCreated = [this](TDPLinkObject* link) { vDoOnLinkCreated(link); };
    LinkList_.AfterItemDelete = [this](const std::string& s, const std::string& t) { vDoAfterLinkDelete(s, t); };
    vSetPanelScrollSpeed(10);
    resize(300, 300);
    setCursor(Qt::CrossCursor);
}

TDrawPanel::~TDrawPanel()
{
    // No event reaches a handler of a window that is going.
    IconList_.OnItemCreated = nullptr;
    IconList_.AfterItemDelete = nullptr;
    LinkList_.OnItemCreated = nullptr;
    LinkList_.AfterItemDelete = nullptr;
}

// ---------------------------------------------------------------- forwarders

void TDrawPanel::vDoOnIconCreated(TDPIconObject* icon)
{
    if (OnIconCreated) OnIconCreated(icon);
}

void TDrawPanel::vDoAfterIconDelete(const std::string& name)
{
    if (AfterIconDelete) AfterIconDelete(name);
}

void TDrawPanel::vDoOnLinkCreated(TDPLinkObject* link)
{
    if (OnLinkCreated) OnLinkCreated(link);
}

void TDrawPanel::vDoAfterLinkDelete(const std::string& source, const std::string& target)
{
    if (AfterLinkDelete) AfterLinkDelete(source, target);
}

// ---------------------------------------------------------------- selection list

void TDrawPanel::vActiveIconsListOnChange()
{
    TDPIconObject* icon = ActiveIconsList_.empty() ? nullptr : IconList_.GetIcon(ActiveIconsList_.back());
    if (icon) {
        IconActive_ = true;
        ActiveIconInfo_.Name = icon->Name;
        ActiveIconInfo_.Label = icon->Label;
        ActiveIconInfo_.ImageIndex = icon->ImageIndex;
        ActiveIconInfo_.Pos = icon->Pos;
        ActiveIcon_ = icon;
    } else {
        // Nothing selected (also when the last name finds no icon).
        IconActive_ = false;
        ActiveIconInfo_.Clear();
        ActiveIcon_ = nullptr;
    }
}

void TDrawPanel::AddActiveName(const std::string& name)
{
    // A name that finds no icon (an icon made with an empty name) selects nothing.
    if (!IconList_.Exists(name)) return;
    ActiveIconsList_.push_back(name);
    vActiveIconsListOnChange();
}

void TDrawPanel::RemoveActiveName(const std::string& name)
{
    const auto it = std::find(ActiveIconsList_.begin(), ActiveIconsList_.end(), name);
    if (it == ActiveIconsList_.end()) return;
    ActiveIconsList_.erase(it);
    vActiveIconsListOnChange();
}

void TDrawPanel::ClearActiveNames()
{
    if (ActiveIconsList_.empty()) return;
    ActiveIconsList_.clear();
    vActiveIconsListOnChange();
}

bool TDrawPanel::IsActiveName(const std::string& name) const
{
    return std::find(ActiveIconsList_.begin(), ActiveIconsList_.end(), name) != ActiveIconsList_.end();
}

void TDrawPanel::EndLinkSelection()
{
    ActiveLinkInfo_.Clear();
    LinkActive_ = false;
    ActiveLink_ = nullptr;
}

void TDrawPanel::CheckActiveLink()
{
    if (!ActiveLink_) return;
    for (std::uint32_t i = 0; i < LinkList_.GetCount(); ++i)
        if (LinkList_.GetLink(i) == ActiveLink_) return;
    EndLinkSelection();
}

// ---------------------------------------------------------------- icons and links

void TDrawPanel::CreateIcon(const std::string& name, const std::string& label, QPoint pos, int imageIndex)
{
    if (IconImageList) LoadIconPicture(imageIndex);
    const int r = GetMaxRadius();
    int x = pos.x();
    int y = pos.y();
    if (x < 0 && y < 0) {
        x = ClientWidth() / 2 + ScrollH();
        y = ClientHeight() / 2 + ScrollV();
    } else {
        if (x > BackPlaneWidthLimit_ - r) x = BackPlaneWidthLimit_ - r;
        if (x < r) x = r;
        if (y > BackPlaneHeightLimit_ - r) y = BackPlaneHeightLimit_ - r;
        if (y < r) y = r;
    }
    IconList_.Add(name, label, QPoint(x, y), imageIndex);
    DPThread_.Wake();
    Paint();
}

void TDrawPanel::CreateIcon(const std::string& name, const std::string& label, int x, int y, int imageIndex)
{
    CreateIcon(name, label, QPoint(x, y), imageIndex);
}

void TDrawPanel::DelIcon(const std::string& name)
{
    TDPIconObject* icon = IconList_.GetIcon(name);
    if (icon && IsActiveName(name)) {
        RemoveActiveName(name);
        if (name == ActiveIconInfo_.Name) {
            IconActive_ = false;
            ActiveIconInfo_.Clear();
        }
    }
    if (icon && icon == ActiveIcon_) ActiveIcon_ = nullptr;
    LinkList_.DeleteIconLinks(name);
    IconList_.Delete(name);
    CheckActiveLink();
    Paint();
}

void TDrawPanel::DelActiveIcon()
{
    if (!IconActive_) return;
    const std::vector<std::string> names = ActiveIconsList_;
    ActiveIcon_ = nullptr;
    for (const std::string& name : names) {
        LinkList_.DeleteIconLinks(name);
        IconList_.Delete(name);
    }
    ActiveIconsList_.clear();
    IconActive_ = false;
    ActiveIconInfo_.Clear();
    CheckActiveLink();
    Paint();
}

bool TDrawPanel::CreateLink(const std::string& source, const std::string& target, const std::string& label)
{
    TDPIconObject* from = IconList_.GetIcon(source);
    TDPIconObject* to = IconList_.GetIcon(target);
    const bool both = from && to;
    if (both) LinkList_.Add(source, target, label, &from->Pos, &to->Pos, Color_Link);
    Paint();
    return both;
}

void TDrawPanel::DelLink(const std::string& source, const std::string& target)
{
    if (!LinkList_.Exists(source, target)) return;
    LinkList_.Delete(source, target);
    CheckActiveLink();
    Paint();
}

void TDrawPanel::DelActiveLink()
{
    if (!LinkActive_) return;
    const std::string source = ActiveLinkInfo_.SourceIconName;
    const std::string target = ActiveLinkInfo_.TargetIconName;
    ActiveLink_ = nullptr;
    LinkList_.Delete(source, target);
    EndLinkSelection();
    Paint();
}

void TDrawPanel::Clear()
{
    LinkList_.Clear();
    ActiveIconsList_.clear();
    IconList_.Clear();
    IconActive_ = false;
    ActiveIcon_ = nullptr;
    ActiveIconInfo_.Clear();
    EndLinkSelection();
    ShowPath_ = false;
    PathList_.clear();
    Paint();
}

bool TDrawPanel::IconExists(const std::string& name) const { return IconList_.Exists(name); }

bool TDrawPanel::LinkExists(const std::string& source, const std::string& target) const
{
    return LinkList_.Exists(source, target);
}

TDPIconObject* TDrawPanel::GetIconObject(const std::string& name) const
{
    return name.empty() ? nullptr : IconList_.GetIcon(name);
}

TDPLinkObject* TDrawPanel::GetLinkObject(const std::string& source, const std::string& target) const
{
    return source.empty() || target.empty() ? nullptr : LinkList_.GetLink(source, target);
}

TDPIconObject* TDrawPanel::GetIconObjectByIndex(std::uint32_t index) const { return IconList_.GetIcon(index); }
std::uint32_t TDrawPanel::u32GetIconCount() const { return IconList_.GetCount(); }
std::uint32_t TDrawPanel::u32GetLinkCount() const { return LinkList_.GetCount(); }
std::uint32_t TDrawPanel::u32GetActiveIconCount() const
{
    return static_cast<std::uint32_t>(ActiveIconsList_.size());
}
const std::vector<std::string>* TDrawPanel::pGetIconNameList() { return IconList_.GetNameList(); }
const std::vector<std::string>* TDrawPanel::pGetLinkNameList() { return LinkList_.GetNameList(); }
const std::vector<std::string>* TDrawPanel::pGetLinkSourceNameList() { return LinkList_.GetSourceNameList(); }
const std::vector<std::string>* TDrawPanel::pGetLinkTargetNameList() { return LinkList_.GetTargetNameList(); }

void TDrawPanel::ChangeLinkColor(const std::string& source, const std::string& target, WindowColor color)
{
    LinkList_.SetColor(source, target, color);
    Paint();
}

void TDrawPanel::ChangeLinkColor(const std::string& source, const std::string& target, std::uint8_t red,
                                 std::uint8_t green, std::uint8_t blue)
{
    ChangeLinkColor(source, target, red + 256u * green + 65536u * blue);
}

void TDrawPanel::ChangeActiveLinkColor(WindowColor color)
{
    if (!LinkActive_ || !ActiveLink_) return;
    ActiveLink_->Color = color;
    Paint();
}

void TDrawPanel::ChangeActiveLinkColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    ChangeActiveLinkColor(red + 256u * green + 65536u * blue);
}

void TDrawPanel::DrawPath(const std::vector<std::string>* names)
{
    ShowPath_ = true;
    PathList_.clear();
    if (!names) return;
    PathList_ = *names;
    Paint();
}

// ---------------------------------------------------------------- selection and hit tests

void TDrawPanel::vSetActiveIcon(int x, int y)
{
    IconActive_ = false;
    LinkActive_ = false;
    ActiveIcon_ = nullptr;
    ActiveIconInfo_.Clear();
    ClearActiveNames();
    ActiveLinkInfo_.Clear();
    for (std::uint32_t i = IconList_.GetCount(); i-- > 0;) {
        TDPIconObject* icon = IconList_.GetIcon(i);
        if (bCheckIconPos(icon->Pos, QPoint(x, y))) {
            AddActiveName(icon->Name);
            break;
        }
    }
}

void TDrawPanel::vSetActiveIcon(const std::string& name)
{
    IconActive_ = false;
    LinkActive_ = false;
    ActiveIcon_ = nullptr;
    ActiveIconInfo_.Clear();
    ClearActiveNames();
    ActiveLinkInfo_.Clear();
    if (TDPIconObject* icon = IconList_.GetIcon(name)) AddActiveName(icon->Name);
}

void TDrawPanel::vSetActiveLink(int x, int y)
{
    IconActive_ = false;
    LinkActive_ = false;
    ActiveIcon_ = nullptr;
    ActiveIconInfo_.Clear();
    ActiveLinkInfo_.Clear();
    if (TDPLinkObject* link = pGetLinkObject(x, y)) {
        LinkActive_ = true;
        ActiveLinkInfo_.SourceIconName = link->SourceIconName;
        ActiveLinkInfo_.TargetIconName = link->TargetIconName;
        ActiveLinkInfo_.Label = link->Label;
        ActiveLink_ = link;
    }
}

void TDrawPanel::vSetActiveLink(const std::string& source, const std::string& target)
{
    IconActive_ = false;
    LinkActive_ = false;
    ActiveIcon_ = nullptr;
    ActiveIconInfo_.Clear();
    ActiveLinkInfo_.Clear();
    if (TDPLinkObject* link = LinkList_.GetLink(source, target)) {
        LinkActive_ = true;
        ActiveLinkInfo_.SourceIconName = link->SourceIconName;
        ActiveLinkInfo_.TargetIconName = link->TargetIconName;
        ActiveLinkInfo_.Label = link->Label;
        ActiveLink_ = link;
    }
}

void TDrawPanel::vGroupSelectIcons(QPoint corner1, QPoint corner2)
{
    const int left = std::min(corner1.x(), corner2.x());
    const int right = std::max(corner1.x(), corner2.x());
    const int top = std::min(corner1.y(), corner2.y());
    const int bottom = std::max(corner1.y(), corner2.y());
    ClearActiveNames();
    ActiveIconInfo_.Clear();
    IconActive_ = false;
    for (std::uint32_t i = 0; i < IconList_.GetCount(); ++i) {
        const TDPIconObject* icon = IconList_.GetIcon(i);
        if (left < icon->Pos.x() && icon->Pos.x() < right && top < icon->Pos.y() && icon->Pos.y() < bottom)
            AddActiveName(icon->Name);
    }
}

bool TDrawPanel::bCheckIconPos(QPoint iconPos, QPoint point) const
{
    const int w = IconPicture_.width();
    const int h = IconPicture_.height();
    return iconPos.x() - w < point.x() && point.x() < iconPos.x() + w && iconPos.y() - h < point.y() &&
           point.y() < iconPos.y() + h;
}

bool TDrawPanel::bCheckIconPos(int x, int y) const
{
    for (std::uint32_t i = 0; i < IconList_.GetCount(); ++i)
        if (bCheckIconPos(IconList_.GetIcon(i)->Pos, QPoint(x, y))) return true;
    return false;
}

std::string TDrawPanel::strGetIconName(int x, int y) const
{
    for (std::uint32_t i = 0; i < IconList_.GetCount(); ++i) {
        const TDPIconObject* icon = IconList_.GetIcon(i);
        if (bCheckIconPos(icon->Pos, QPoint(x, y))) return icon->Name;
    }
    return "0";
}

TDPIconObject* TDrawPanel::pGetIconObject(int x, int y) const
{
    const std::string name = strGetIconName(x, y);
    return name == "0" ? nullptr : IconList_.GetIcon(name);
}

TDPLinkObject* TDrawPanel::pGetLinkObject(int x, int y) const
{
    for (std::uint32_t i = 0; i < LinkList_.GetCount(); ++i) {
        TDPLinkObject* link = LinkList_.GetLink(i);
        if (!link->SourcePos || !link->TargetPos) continue;
        const QSize extent = TextExtent(link->Label);
        if (TDPLinkObject::PointInRect(link->GetLabelRect(extent.height(), extent.width()), QPoint(x, y)))
            return link;
    }
    return nullptr;
}

bool TDrawPanel::bCheckLinkPos(int x, int y) const { return pGetLinkObject(x, y) != nullptr; }

// ---------------------------------------------------------------- geometry

int TDrawPanel::GetMaxRadius() const
{
    const double halfW = IconPicture_.width() / 2;
    const double halfH = IconPicture_.height() / 2;
    const int reach = static_cast<int>(std::ceil(std::sqrt(halfW * halfW + halfH * halfH)));
    return reach + LabelFontSize + HiLiteDistance + LineWidth_HiLite;
}

QPoint TDrawPanel::CountRPos(QPoint a, QPoint b, int distance) { return PointTowards(a, b, distance); }

void TDrawPanel::vCountArrowPoints(QPoint a, QPoint b, int distance)
{
    // The barbs' angles are 35 and 55 radians: the arrow's shape is made of them.
    const double s = ArrowSize;
    const double d = distance;
    const double dx = std::abs(static_cast<double>(a.x()) - b.x());
    const double dy = std::abs(static_cast<double>(a.y()) - b.y());
    QPoint& tip = ArrowPoints_[0];
    QPoint& barb1 = ArrowPoints_[1];
    QPoint& barb2 = ArrowPoints_[2];
    if (dx == 0) {
        tip.setX(a.x());
        barb1.setX(tip.x() + 9);
        barb2.setX(tip.x() - 9);
        if (a.y() > b.y()) {
            tip.setY(Trunc(a.y() - d));
            barb1.setY(Trunc(tip.y() + std::sin(55.0) * s));
        } else {
            tip.setY(Trunc(a.y() + d));
            barb1.setY(Trunc(tip.y() - std::sin(55.0) * s));
        }
        barb2.setY(barb1.y());
        return;
    }
    const double angle = std::atan(dy / dx);
    // One axis at a time (cos for x, sin for y): the tip goes d towards b,
    // the barbs run back from it by s.
    const auto axis = [&](int from, int to, double (*part)(double), int& tipAt, int& barb1At, int& barb2At) {
        const double toward = from > to ? -1.0 : 1.0;
        tipAt = Trunc(from + toward * part(angle) * d);
        barb1At = Trunc(tipAt - toward * part(angle + 35) * s);
        barb2At = Trunc(tipAt - toward * part(angle - 35) * s);
    };
    axis(a.x(), b.x(), [](double v) { return std::cos(v); }, tip.rx(), barb1.rx(), barb2.rx());
    axis(a.y(), b.y(), [](double v) { return std::sin(v); }, tip.ry(), barb1.ry(), barb2.ry());
}

// ---------------------------------------------------------------- back plane

void TDrawPanel::SetBackPlaneSize(int width, int height)
{
    if (width == BackPlane_.width() && height == BackPlane_.height()) return;
    QImage plane(width, height, QImage::Format_RGB32);
    plane.fill(ToQColor(Color_Background));
    QPainter painter(&plane);
    painter.drawImage(0, 0, BackPlane_);
    painter.end();
    BackPlane_ = plane;
}

void TDrawPanel::KeepIconsOnBackPlane(Qt::Orientation edge)
{
    const bool horizontal = edge == Qt::Horizontal;
    const int limit = (horizontal ? BackPlane_.width() : BackPlane_.height()) - GetMaxRadius();
    for (std::uint32_t i = 0; i < IconList_.GetCount(); ++i) {
        QPoint& pos = IconList_.GetIcon(i)->Pos;
        int& at = horizontal ? pos.rx() : pos.ry();
        if (at > limit) at = limit;
    }
}

void TDrawPanel::vSetBackPlaneWidth(int width)
{
    if (!VirtualBackPlane) width = this->width();
    if (width < ClientWidth() || width > kMaxBackPlane) return;
    BackPlaneWidthLimit_ = width;
    SetBackPlaneSize(width, BackPlane_.height());
    KeepIconsOnBackPlane(Qt::Horizontal);
    Paint();
}

void TDrawPanel::vSetBackPlaneHeight(int height)
{
    if (!VirtualBackPlane) height = this->height();
    if (height < ClientHeight() || height > kMaxBackPlane) return;
    BackPlaneHeightLimit_ = height;
    SetBackPlaneSize(BackPlane_.width(), height);
    KeepIconsOnBackPlane(Qt::Vertical);
    Paint();
}

void TDrawPanel::vSetVirtualBackPlane(bool value)
{
    VirtualBackPlane = value;
    if (!value) {
        vSetBackPlaneWidth(width());
        vSetBackPlaneHeight(height());
    }
    Paint();
}

// ---------------------------------------------------------------- setters

void TDrawPanel::vSetPanelScrollSpeed(std::uint16_t value)
{
    PanelScrollSpeed = value;
    DPThread_.ScrollStep = value;
    HorzScrollBar_->setSingleStep(value);
    VertScrollBar_->setSingleStep(value);
}

void TDrawPanel::vSetLabelFontSize(std::uint16_t value)
{
    LabelFontSize = std::clamp<std::uint16_t>(value, 9, 30);
    Paint();
}

void TDrawPanel::vSetLinkWidth(std::uint16_t value)
{
    LineWidth_Link = value == 0 ? 1 : value;
    if (LineWidth_Link > LineWidth_Path - 2) LineWidth_Path = static_cast<std::uint16_t>(LineWidth_Link + 2);
    Paint();
}

void TDrawPanel::vSetPathWidth(std::uint16_t value)
{
    if (value <= LineWidth_Link + 2) return;
    LineWidth_Path = value;
    Paint();
}

#define DRAWPANEL_PLAIN_SETTER(Setter, Member, Type) \
    void TDrawPanel::Setter(Type value)              \
    {                                                \
        Member = value;                              \
        Paint();                                     \
    }

DRAWPANEL_PLAIN_SETTER(vSetColor_Background, Color_Background, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetColor_Border, Color_Border, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetColor_HiLite, Color_HiLite, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetColor_Link, Color_Link, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetColor_Path, Color_Path, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetColor_IconLabel, Color_IconLabel, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetColor_IconLabelBg, Color_IconLabelBg, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetColor_LinkLabel, Color_LinkLabel, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetColor_LinkLabelBg, Color_LinkLabelBg, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetColor_MultiSelect, Color_MultiSelect, WindowColor)
DRAWPANEL_PLAIN_SETTER(vSetHiLiteWidth, LineWidth_HiLite, std::uint16_t)
DRAWPANEL_PLAIN_SETTER(vSetBorderWidth, LineWidth_Border, std::uint16_t)
DRAWPANEL_PLAIN_SETTER(vSetFreeLineWidth, LineWidth_FreeLine, std::uint16_t)
DRAWPANEL_PLAIN_SETTER(vSetMultiSelectWidth, LineWidth_MultiSelect, std::uint16_t)
DRAWPANEL_PLAIN_SETTER(vSetHiLiteDist, HiLiteDistance, std::uint16_t)
DRAWPANEL_PLAIN_SETTER(vSetArrowSize, ArrowSize, std::uint16_t)
DRAWPANEL_PLAIN_SETTER(vSetAutoScrollWidth, AutoScrollWidth, std::uint16_t)
DRAWPANEL_PLAIN_SETTER(vSetShowAutoScrollArea, ShowAutoScrollArea, bool)
DRAWPANEL_PLAIN_SETTER(vSetIconLabelBgTransparent, IconLabelBgTransparent, bool)

#undef DRAWPANEL_PLAIN_SETTER

// ---------------------------------------------------------------- drawing

QFont TDrawPanel::LabelFont() const
{
    // Points become pixels at 96 per inch, rounded.
    const int pixels = (LabelFontSize * 96 + 36) / 72;
    return platform::ControlTextFont(-std::max(1, pixels), platform::fsBold);
}

QSize TDrawPanel::TextExtent(const std::string& text) const
{
    const QFontMetrics metrics = platform::ImageFontMetrics(LabelFont());
    return QSize(metrics.horizontalAdvance(platform::FromBytes(text)), metrics.height());
}

int TDrawPanel::ScrollH() const { return HorzScrollBar_->value(); }

int TDrawPanel::ClientWidth() const
{
    return VirtualBackPlane ? std::max(0, width() - VertScrollBar_->sizeHint().width()) : width();
}

int TDrawPanel::ClientHeight() const
{
    return VirtualBackPlane ? std::max(0, height() - HorzScrollBar_->sizeHint().height()) : height();
}
int TDrawPanel::ScrollV() const { return VertScrollBar_->value(); }

void TDrawPanel::vClearPicture(QImage& picture) { picture.fill(ToQColor(Color_Background)); }

void TDrawPanel::vDefaultIconPicture()
{
    IconPicture_ = QImage(20, 20, QImage::Format_RGB32);
    // The corners outside the disc take the background.
    IconPicture_.fill(ToQColor(Color_Background));
    QPainter painter(&IconPicture_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(ToQColor(platform::clRed));
    painter.setPen(LinePen(Color_Border, 2));
    painter.drawEllipse(QRect(1, 1, 18, 18));
}

void TDrawPanel::LoadIconPicture(int imageIndex)
{
    if (!IconImageList || IconImageList->empty()) {
        vDefaultIconPicture();
        return;
    }
    const bool valid = imageIndex >= 0 && static_cast<std::size_t>(imageIndex) < IconImageList->size();
    const QImage& image = (*IconImageList)[valid ? static_cast<std::size_t>(imageIndex) : 0];
    IconPicture_ = QImage(image.size(), QImage::Format_RGB32);
    vClearPicture(IconPicture_);
    if (!valid) return;  // an index the list lacks draws no image
    QPainter painter(&IconPicture_);
    painter.drawImage(0, 0, image);
}

void TDrawPanel::vClearBackPlane()
{
    QPainter painter(&BackPlane_);
    painter.fillRect(QRect(ScrollH(), ScrollV(), ClientWidth(), ClientHeight()), ToQColor(Color_Background));
    if (UseBackgroundImage_ && !BackgroundPicture_.isNull()) painter.drawImage(0, 0, BackgroundPicture_);
}

namespace {

// A text by its top-left corner, on an opaque background when asked.
void DrawLabel(QPainter& painter, const QFont& font, int x, int y, const std::string& text, WindowColor color,
               bool opaque, WindowColor background)
{
    const QString shown = platform::FromBytes(text);
    const QFontMetrics metrics = platform::ImageFontMetrics(font);
    if (opaque)
        painter.fillRect(QRect(x, y, metrics.horizontalAdvance(shown), metrics.height()), ToQColor(background));
    painter.setFont(font);
    painter.setPen(ToQColor(color));
    painter.drawText(x, y + metrics.ascent(), shown);
}

}  // namespace

void TDrawPanel::DrawScene(bool clearWholePlane)
{
    if (clearWholePlane) {
        QPainter painter(&BackPlane_);
        painter.fillRect(BackPlane_.rect(), ToQColor(Color_Background));
        if (UseBackgroundImage_ && !BackgroundPicture_.isNull()) painter.drawImage(0, 0, BackgroundPicture_);
    } else {
        vClearBackPlane();
    }
    std::vector<TDPIconObject*> fixed;
    QPainter painter(&BackPlane_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    if (IconList_.GetCount() > 0) {
        const QFont font = LabelFont();
        const QFontMetrics metrics = platform::ImageFontMetrics(font);
        int r = GetMaxRadius();

        if (ShowPath_) {
            bool valid = PathList_.size() >= 2;
            for (std::size_t i = 0; valid && i < PathList_.size(); ++i) valid = IconList_.Exists(PathList_[i]);
            if (!valid) {
                PathList_.clear();
                ShowPath_ = false;
            } else {
                painter.setPen(LinePen(Color_Path, LineWidth_Path));
                for (std::size_t i = 0; i + 1 < PathList_.size(); ++i) {
                    const QPoint a = IconList_.GetIcon(PathList_[i])->Pos;
                    const QPoint b = IconList_.GetIcon(PathList_[i + 1])->Pos;
                    painter.drawLine(CountRPos(b, a, r), CountRPos(a, b, r));
                }
            }
        }

        for (std::uint32_t i = 0; i < LinkList_.GetCount(); ++i) {
            const TDPLinkObject* link = LinkList_.GetLink(i);
            if (!link->SourcePos || !link->TargetPos) continue;
            const QPoint s = *link->SourcePos;
            const QPoint t = *link->TargetPos;
            painter.setPen(LinePen(link->Color, LineWidth_Link));
            vCountArrowPoints(t, s, r);
            painter.drawLine(ArrowPoints_[0], ArrowPoints_[1]);
            painter.drawLine(ArrowPoints_[0], ArrowPoints_[2]);
            painter.drawLine(CountRPos(s, t, r), CountRPos(t, s, r));
            const QString label = platform::FromBytes(link->Label);
            const QRect l = link->GetLabelRect(metrics.height(), metrics.horizontalAdvance(label));
            if (LinkActive_ && link->SourceIconName == ActiveLinkInfo_.SourceIconName &&
                link->TargetIconName == ActiveLinkInfo_.TargetIconName) {
                const int d = HiLiteDistance + 2;
                painter.setPen(LinePen(Color_HiLite, LineWidth_HiLite));
                painter.setBrush(ToQColor(Color_Background));
                painter.drawRect(l.x() - d, l.y() - d, RectRight(l) + d - (l.x() - d) - 1,
                                 RectBottom(l) + d - (l.y() - d) - 1);
                painter.setBrush(Qt::NoBrush);
            }
            if (!link->Label.empty())
                DrawLabel(painter, font, l.x(), l.y(), link->Label, Color_LinkLabel, true, Color_LinkLabelBg);
        }

        for (std::uint32_t i = 0; i < IconList_.GetCount(); ++i) {
            TDPIconObject* icon = IconList_.GetIcon(i);
            if (AutoFixIconPosition) {
                QPoint pos = icon->Pos;
                if (pos.x() < r) pos.setX(r);
                if (pos.x() > BackPlaneWidthLimit_ - r) pos.setX(BackPlaneWidthLimit_ - r);
                if (pos.y() < r) pos.setY(r);
                if (pos.y() > BackPlaneHeightLimit_ - r) pos.setY(BackPlaneHeightLimit_ - r);
                if (pos != icon->Pos) {
                    icon->Pos = pos;
                    fixed.push_back(icon);
                }
            }
            if (IconImageList)
                LoadIconPicture(icon->ImageIndex);
            else
                vDefaultIconPicture();
            r = GetMaxRadius();
            const int x = icon->Pos.x();
            const int y = icon->Pos.y();
            const int w2 = IconPicture_.width() / 2;
            const int h2 = IconPicture_.height() / 2;
            if (IsActiveName(icon->Name)) {
                const int d = HiLiteDistance;
                FrameRect(painter, x - w2 - d, y - h2 - d, x + w2 + d + 1, y + h2 + d + 1,
                          LinePen(Color_HiLite, LineWidth_HiLite));
            }
            if (!icon->Label.empty()) {
                const QString label = platform::FromBytes(icon->Label);
                const QPoint at = icon->GetLabelPos(metrics.height(), metrics.horizontalAdvance(label), r);
                DrawLabel(painter, font, at.x(), at.y(), icon->Label, Color_IconLabel, !IconLabelBgTransparent,
                          Color_IconLabelBg);
            }
            painter.drawImage(x - w2, y - h2, IconPicture_);
        }

        if (GroupSelecting_)
            FrameRect(painter, GroupSelectStart_.x(), GroupSelectStart_.y(), GroupSelectEnd_.x(), GroupSelectEnd_.y(),
                      LinePen(Color_MultiSelect, LineWidth_MultiSelect, true));
    }
    if (ShowAutoScrollArea)
        FrameRect(painter, AutoScrollWidth, AutoScrollWidth, ClientWidth() - AutoScrollWidth,
                  ClientHeight() - AutoScrollWidth,
                  LinePen(Color_MultiSelect, LineWidth_MultiSelect, true));
    painter.end();

    // Reported after the walk: a handler may change the icon list.
    for (TDPIconObject* icon : fixed) {
        bool present = false;
        for (std::uint32_t i = 0; i < IconList_.GetCount() && !present; ++i) present = IconList_.GetIcon(i) == icon;
        if (present && FixedIconPosition) FixedIconPosition(icon);
    }
}

void TDrawPanel::vDraw() { DrawScene(false); }

void TDrawPanel::UpdateScrollBars()
{
    const QSignalBlocker blockH(HorzScrollBar_);
    const QSignalBlocker blockV(VertScrollBar_);
    const int clientWidth = ClientWidth();
    const int clientHeight = ClientHeight();
    HorzScrollBar_->setRange(0, std::max(1, BackPlane_.width() - clientWidth));
    VertScrollBar_->setRange(0, std::max(1, BackPlane_.height() - clientHeight));
    HorzScrollBar_->setPageStep(clientWidth);
    VertScrollBar_->setPageStep(clientHeight);
    // Along the drawing area, outside it; the corner between them stays empty.
    HorzScrollBar_->setGeometry(0, clientHeight, clientWidth, height() - clientHeight);
    VertScrollBar_->setGeometry(clientWidth, 0, width() - clientWidth, clientHeight);
    HorzScrollBar_->setVisible(VirtualBackPlane);
    VertScrollBar_->setVisible(VirtualBackPlane);
}

void TDrawPanel::Paint()
{
    // A handler raised by the drawing that changes the scene asks for
    // another drawing, which follows this one.
    if (Painting_) {
        RepaintPending_ = true;
        return;
    }
    Painting_ = true;
    for (int round = 0; round < 3; ++round) {
        RepaintPending_ = false;
        // The scroll bars first: a range that shrinks moves the window drawn.
        UpdateScrollBars();
        vDraw();
        if (!RepaintPending_) break;
    }
    Painting_ = false;
    if (IconList_.GetCount() > 0) DPThread_.Wake();
    update();
}

QImage TDrawPanel::VisiblePicture() const
{
    QImage picture(ClientWidth(), ClientHeight(), QImage::Format_RGB32);
    picture.fill(ToQColor(Color_Background));
    QPainter painter(&picture);
    painter.drawImage(0, 0, BackPlane_, ScrollH(), ScrollV(), ClientWidth(), ClientHeight());
    return picture;
}

void TDrawPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(QRect(0, 0, ClientWidth(), ClientHeight()), ToQColor(Color_Background));
    painter.drawImage(0, 0, BackPlane_, ScrollH(), ScrollV(), ClientWidth(), ClientHeight());
}

// ---------------------------------------------------------------- scrolling and sizing

void TDrawPanel::vScrollBarOnChange() { Paint(); }

void TDrawPanel::Resize()
{
    if (Resizing_) return;
    Resizing_ = true;
    const int m = 2 * (GetMaxRadius() + AutoScrollWidth);
    int w = std::max(width(), m);
    int h = std::max(height(), m);
    if (VirtualBackPlane) {
        w = std::min(w, BackPlane_.width());
        h = std::min(h, BackPlane_.height());
    }
    if (w != width() || h != height()) resize(w, h);
    Resizing_ = false;
    if (!VirtualBackPlane) {
        vSetBackPlaneWidth(width());
        vSetBackPlaneHeight(height());
    }
    Paint();
}

void TDrawPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Resize();
}

// ---------------------------------------------------------------- mouse

void TDrawPanel::MouseMove(TShiftState shift, int x, int y)
{
    const int h = ScrollH();
    const int v = ScrollV();
    ShiftStateOnParentPlane_ = shift;
    MousePosOnBackPlane_ = QPoint(x + h, y + v);
    MousePosOnParentPlane_ = QPoint(x, y);
    if (GroupSelecting_) {
        GroupSelectEnd_ = QPoint(x + h, y + v);
        Paint();
    }
    const int r = GetMaxRadius();
    const int bw = BackPlane_.width();
    const int bh = BackPlane_.height();
    if ((shift & ssLeft) && IconActive_ && !(shift & ssCtrl)) {
        if (ActiveIconsList_.size() >= 2) {
            if (!GroupMoving_) {
                GroupMovePos_ = QPoint(x + h, y + v);
                GroupMoving_ = true;
            } else {
                const int dx = GroupMovePos_.x() - (x + h);
                const int dy = GroupMovePos_.y() - (y + v);
                for (const std::string& name : ActiveIconsList_) {
                    TDPIconObject* icon = IconList_.GetIcon(name);
                    if (!icon) continue;
                    QPoint& pos = icon->Pos;
                    if (r + dx > pos.x())
                        pos.setX(r);
                    else if (bw - r + dx < pos.x() && bw - r < x + h)
                        pos.setX(bw - r);
                    else
                        pos.setX(pos.x() - dx);
                    if (r + dy > pos.y())
                        pos.setY(r);
                    else if (bh - r + dy < pos.y() && bh - r < y + v)
                        pos.setY(bh - r);
                    else
                        pos.setY(pos.y() - dy);
                }
                GroupMovePos_ = QPoint(x + h, y + v);
            }
        } else if (ActiveIcon_) {
            QPoint& pos = ActiveIcon_->Pos;
            if (h == 0 && r > x + h)
                pos.setX(r);
            else if (bw - r < x + h)
                pos.setX(bw - r);
            else
                pos.setX(x + h);
            if (v == 0 && r > y + v)
                pos.setY(r);
            else if (bh - r < y + v)
                pos.setY(bh - r);
            else
                pos.setY(y + v);
            ActiveIconInfo_.Pos = pos;
        }
        Paint();
    } else if ((shift & ssLeft) && !GroupSelecting_) {
        GroupSelectStart_ = QPoint(x + h, y + v);
        GroupSelectEnd_ = GroupSelectStart_;
        GroupSelecting_ = true;
        Paint();
    }
    DPThread_.Wake();
}

void TDrawPanel::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    const int h = ScrollH();
    const int v = ScrollV();
    // The press's own position, not the last move's.
    MousePosOnBackPlane_ = QPoint(x + h, y + v);
    MousePosOnParentPlane_ = QPoint(x, y);
    const QPoint p = MousePosOnBackPlane_;
    ShiftStateOnParentPlane_ = shift;
    const bool ctrl = (shift & ssCtrl) != 0;
    if (!ctrl && (button == mbLeft || (button == mbRight && ActiveIconsList_.size() < 2))) {
        const bool keepGroup = ActiveIconsList_.size() >= 2 && bCheckIconPos(p.x(), p.y()) &&
                               IsActiveName(strGetIconName(x + h, y + v));
        if (!keepGroup) {
            vSetActiveIcon(p.x(), p.y());
            if (!IconActive_) vSetActiveLink(p.x(), p.y());
            Paint();
        }
    } else if (ctrl && bCheckIconPos(x + h, y + v)) {
        const std::string name = strGetIconName(p.x(), p.y());
        if (IsActiveName(name))
            RemoveActiveName(name);
        else
            AddActiveName(name);
    }
    DPThread_.Wake();
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TDrawPanel::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    const int h = ScrollH();
    const int v = ScrollV();
    ShiftStateOnParentPlane_ = shift;
    if (GroupSelecting_ && button == mbLeft) {
        GroupSelecting_ = false;
        vGroupSelectIcons(GroupSelectStart_, GroupSelectEnd_);
        Paint();
    }
    GroupMoving_ = false;
    if ((button == mbLeft || button == mbRight) && !(shift & ssCtrl)) {
        if (IconActive_) {
            if (DblClicked_) {
                DblClicked_ = false;
                if (OnIconDoubleClicked)
                    if (TDPIconObject* icon = pGetIconObject(x + h, y + v)) OnIconDoubleClicked(icon);
            } else if (OnIconActive) {
                OnIconActive(this);
            }
        }
        if (LinkActive_) {
            if (DblClicked_) {
                DblClicked_ = false;
                if (OnLinkDoubleClicked)
                    if (TDPLinkObject* link = pGetLinkObject(x + h, y + v)) OnLinkDoubleClicked(link);
            } else if (OnLinkActive) {
                OnLinkActive(this);
            }
        }
        Paint();
        if (!ActiveIconsList_.empty() && button == mbRight && IconPopupMenu) IconPopupMenu->popup(QCursor::pos());
        if (LinkActive_ && button == mbRight && LinkPopupMenu) LinkPopupMenu->popup(QCursor::pos());
    }
    if (IconActive_ && ActiveIcon_) {
        const int r = GetMaxRadius();
        QPoint& pos = ActiveIcon_->Pos;
        const int left = 0;
        const int top = 0;
        const int right = ClientWidth();
        const int bottom = ClientHeight();
        if (right + r < pos.x() - h) pos.setX(right - r + h);
        if (left + r > pos.x() - h) pos.setX(left + r + h);
        if (bottom + r < pos.y() - v) pos.setY(bottom - r + v);
        if (top + r > pos.y() - v) pos.setY(top + r + v);
        Paint();
    }
    // A double click reported or not ends with its release.
    DblClicked_ = false;
    if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TDrawPanel::DblClick() { DblClicked_ = true; }

void TDrawPanel::mousePressEvent(QMouseEvent* event)
{
    TMouseButton button;
    if (!ButtonFromEvent(event, button)) return;
    const QPoint at = event->position().toPoint();
    MouseDown(button, ShiftFromEvent(event), at.x(), at.y());
}

void TDrawPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click, then the double click itself; the
    // release that follows reports it.
    TMouseButton button;
    if (!ButtonFromEvent(event, button)) return;
    const QPoint at = event->position().toPoint();
    MouseDown(button, static_cast<TShiftState>(ShiftFromEvent(event) | ssDouble), at.x(), at.y());
    DblClick();
}

void TDrawPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    MouseMove(ShiftFromEvent(event), at.x(), at.y());
}

void TDrawPanel::mouseReleaseEvent(QMouseEvent* event)
{
    TMouseButton button;
    if (!ButtonFromEvent(event, button)) return;
    const QPoint at = event->position().toPoint();
    MouseUp(button, ShiftFromEvent(event), at.x(), at.y());
}

// ---------------------------------------------------------------- saved data and pictures

void TDrawPanel::SaveDrawPanelAs(const std::string& fileName)
{
    // The whole plane afresh: outside the window shown it may hold what
    // earlier drawings left there.
    UpdateScrollBars();
    DrawScene(true);
    SaveBitmapFile(BackPlane_, fileName);
}

void TDrawPanel::SaveVisibleDrawPanelAs(const std::string& fileName) { SaveBitmapFile(VisiblePicture(), fileName); }

void TDrawPanel::LoadBackgroundImage(const std::string& fileName)
{
    QImage picture = LoadPictureFile(fileName);  // raises and changes nothing when it fails
    BackgroundPicture_ = picture;
    UseBackgroundImage_ = true;
}

void TDrawPanel::ClearBackgroundImage()
{
    BackgroundPicture_ = QImage();
    UseBackgroundImage_ = false;
}

namespace {

std::string ColorText(WindowColor color) { return IntToString(static_cast<std::int32_t>(color)); }
std::string SizeText(std::uint16_t value) { return std::to_string(value); }

}  // namespace

void TDrawPanel::GetSaveData(TXMLNode* node) const
{
    if (!node) return;
    node->AddAttribute("BACKGROUND_COLOR", ColorText(Color_Background));
    node->AddAttribute("BORDER_COLOR", ColorText(Color_Border));
    node->AddAttribute("HILITE_COLOR", ColorText(Color_HiLite));
    node->AddAttribute("LINK_COLOR", ColorText(Color_Link));
    node->AddAttribute("PATH_COLOR", ColorText(Color_Path));
    node->AddAttribute("ICON_LABEL_COLOR", ColorText(Color_IconLabel));
    node->AddAttribute("ICON_LABEL_BG_COLOR", ColorText(Color_IconLabelBg));
    node->AddAttribute("LINK_LABEL_COLOR", ColorText(Color_LinkLabel));
    node->AddAttribute("LINK_LABEL_BG_COLOR", ColorText(Color_LinkLabelBg));
    node->AddAttribute("MULTI_SELECT_COLOR", ColorText(Color_MultiSelect));
    node->AddAttribute("BACKPLANE_WIDTH", IntToString(BackPlaneWidthLimit_));
    node->AddAttribute("BACKPLANE_HEIGHT", IntToString(BackPlaneHeightLimit_));
    node->AddAttribute("LINK_WIDTH", SizeText(LineWidth_Link));
    node->AddAttribute("HILITE_WIDTH", SizeText(LineWidth_HiLite));
    node->AddAttribute("PATH_WIDTH", SizeText(LineWidth_Path));
    node->AddAttribute("BORDER_WIDTH", SizeText(LineWidth_Border));
    node->AddAttribute("HILITE_DISTANCE", SizeText(HiLiteDistance));
    node->AddAttribute("LABEL_FONT_SIZE", SizeText(LabelFontSize));
    node->AddAttribute("PANEL_SCROLL_SPEED", SizeText(PanelScrollSpeed));
    node->AddAttribute("ARROW_SIZE", SizeText(ArrowSize));
    node->AddAttribute("AUTO_SCROLL_WIDTH", SizeText(AutoScrollWidth));
    node->AddAttribute("FREE_LINE_WIDTH", SizeText(LineWidth_FreeLine));
    node->AddAttribute("MULTI_SELECT_WIDTH", SizeText(LineWidth_MultiSelect));
    node->AddAttribute("DRAW_PATH", BoolToString(ShowPath_));
    node->AddAttribute("SHOW_AUTO_SCROLL_AREA", BoolToString(ShowAutoScrollArea));
    node->AddAttribute("ICON_LABEL_BG_TRANSPARENT", BoolToString(IconLabelBgTransparent));
    node->AddAttribute("VIRTUAL_BACKPLANE", BoolToString(VirtualBackPlane));
    node->AddAttribute("AUTO_FIX_ICON_POS", BoolToString(AutoFixIconPosition));
    node->AddAttribute("USE_BACKGROUND_IMAGE", BoolToString(UseBackgroundImage_));
    IconList_.GetSaveData(node->AddNode("ICON_LIST"));
    LinkList_.GetSaveData(node->AddNode("LINK_LIST"));
}

void TDrawPanel::SetSaveData(const TXMLNode* node)
{
    if (!node) return;
    auto color = [node](const char* name, WindowColor& member) {
        member = static_cast<WindowColor>(node->i32GetAttributeValue(name, ColorText(member)));
    };
    auto size = [node](const char* name, std::uint16_t& member) {
        member = static_cast<std::uint16_t>(node->i32GetAttributeValue(name, SizeText(member)) & 0xFFFF);
    };
    auto flag = [node](const char* name, bool& member) {
        member = node->i32GetAttributeValue(name, BoolToString(member)) != 0;
    };
    color("BACKGROUND_COLOR", Color_Background);
    color("BORDER_COLOR", Color_Border);
    color("HILITE_COLOR", Color_HiLite);
    color("LINK_COLOR", Color_Link);
    color("PATH_COLOR", Color_Path);
    color("ICON_LABEL_COLOR", Color_IconLabel);
    color("ICON_LABEL_BG_COLOR", Color_IconLabelBg);
    color("LINK_LABEL_COLOR", Color_LinkLabel);
    color("LINK_LABEL_BG_COLOR", Color_LinkLabelBg);
    color("MULTI_SELECT_COLOR", Color_MultiSelect);
    BackPlaneWidthLimit_ = node->i32GetAttributeValue("BACKPLANE_WIDTH", IntToString(BackPlaneWidthLimit_));
    BackPlaneHeightLimit_ = node->i32GetAttributeValue("BACKPLANE_HEIGHT", IntToString(BackPlaneHeightLimit_));
    size("LINK_WIDTH", LineWidth_Link);
    size("HILITE_WIDTH", LineWidth_HiLite);
    size("PATH_WIDTH", LineWidth_Path);
    size("BORDER_WIDTH", LineWidth_Border);
    size("HILITE_DISTANCE", HiLiteDistance);
    size("LABEL_FONT_SIZE", LabelFontSize);
    size("PANEL_SCROLL_SPEED", PanelScrollSpeed);
    size("ARROW_SIZE", ArrowSize);
    size("AUTO_SCROLL_WIDTH", AutoScrollWidth);
    size("FREE_LINE_WIDTH", LineWidth_FreeLine);
    size("MULTI_SELECT_WIDTH", LineWidth_MultiSelect);
    flag("DRAW_PATH", ShowPath_);
    flag("SHOW_AUTO_SCROLL_AREA", ShowAutoScrollArea);
    flag("ICON_LABEL_BG_TRANSPARENT", IconLabelBgTransparent);
    flag("VIRTUAL_BACKPLANE", VirtualBackPlane);
    flag("AUTO_FIX_ICON_POS", AutoFixIconPosition);
    flag("USE_BACKGROUND_IMAGE", UseBackgroundImage_);
    // Values the drawing cannot use: a font needs a size, and an auto-scroll
    // band wider than half the plane would make the control huge.
    if (LabelFontSize < 1) LabelFontSize = 1;
    const int halfPlane = std::min(BackPlane_.width(), BackPlane_.height()) / 2;
    if (AutoScrollWidth > halfPlane) AutoScrollWidth = static_cast<std::uint16_t>(halfPlane);

    // A node without either list adds nothing to it.
    if (const TXMLNode* icons = FindChild(node, "ICON_LIST")) IconList_.SetSaveData(icons);
    if (const TXMLNode* links = FindChild(node, "LINK_LIST")) LinkList_.SetSaveData(links);
    // Every link points at its icons; one that names a missing icon is dropped.
    for (std::uint32_t i = LinkList_.GetCount(); i-- > 0;) {
        TDPLinkObject* link = LinkList_.GetLink(i);
        TDPIconObject* source = GetIconObject(link->SourceIconName);
        TDPIconObject* target = GetIconObject(link->TargetIconName);
        if (source && target) {
            link->SourcePos = &source->Pos;
            link->TargetPos = &target->Pos;
        } else {
            LinkList_.Discard(i);
        }
    }
    Paint();
}
