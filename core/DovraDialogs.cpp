#include "core/DovraDialogs.h"

#include <QObject>
#include <QWidget>
#include <cctype>
#include <typeinfo>
#include <vector>

#include "platform/Text.h"

namespace DovraBase {

// ---------------------------------------------------------------------------
// Owned components.

namespace {

std::string NameOf(const QObject* object)
{
    const QString name = object->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) return {};
    return platform::ToBytes(name);
}

// True for Qt's own classes (global classes whose name begins with "Q"),
// judged by the dynamic type, so a subclass without its own meta-object
// still counts as one of the station's classes.
bool IsQtClass(const QObject* object)
{
    const char* mangled = typeid(*object).name();
    const char* p = mangled;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    return p != mangled && *p == 'Q';
}

struct OwnedComponent {
    QObject* object;
    bool passedThrough;  // its children belong to the same owner
};

void CollectOwned(const QObject* parent, std::vector<OwnedComponent>& out)
{
    for (QObject* child : parent->children()) {
        if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow()) continue;
        const bool named = !NameOf(child).empty();
        const bool passThrough = !named || IsQtClass(child);
        if (named) out.push_back({child, passThrough});
        if (passThrough) CollectOwned(child, out);
    }
}

std::vector<OwnedComponent> Owned(const QObject* owner)
{
    std::vector<OwnedComponent> out;
    if (owner) CollectOwned(owner, out);
    return out;
}

// The components that a component owns itself (none for a container whose
// children belong to the owner above it).
std::vector<OwnedComponent> OwnedBy(const OwnedComponent& component)
{
    if (component.passedThrough) return {};
    return Owned(component.object);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

enum class MatchMode { All, Containing, BeginningOrEnding, Exact };

void SetControlsEnabled(const QObject* owner, std::string pattern, bool enabled)
{
    MatchMode mode = MatchMode::Exact;
    if (pattern == "*") {
        mode = MatchMode::All;
    } else if (pattern.size() > 1 && pattern.front() == '*' && pattern.back() == '*') {
        mode = MatchMode::Containing;
        pattern = pattern.substr(1, pattern.size() - 2);
    } else if (pattern.size() > 1 && (pattern.front() == '*' || pattern.back() == '*')) {
        mode = MatchMode::BeginningOrEnding;
        pattern.erase(pattern.find('*'), 1);
    }

    for (const OwnedComponent& component : Owned(owner)) {
        try {
            if (OwnedBy(component).size() >= 2)
                SetControlsEnabled(component.object, pattern, enabled);

            const std::string name = NameOf(component.object);
            bool match = false;
            switch (mode) {
            case MatchMode::All: match = true; break;
            case MatchMode::Containing: match = Contains(name, pattern); break;
            case MatchMode::BeginningOrEnding:
                match = name.starts_with(pattern) || name.ends_with(pattern);
                break;
            case MatchMode::Exact: match = name == pattern; break;
            }
            if (!match) continue;
            if (component.object->isWidgetType())
                static_cast<QWidget*>(component.object)->setEnabled(enabled);
            if (mode == MatchMode::Exact || mode == MatchMode::Containing) return;
        } catch (...) {
            // One component's failure does not stop the others.
        }
    }
}

}  // namespace

QObject* FindComponentByName(const QObject* owner, const std::string& name, bool recursive)
{
    std::string wanted = name;
    bool containing = false;
    if (const auto star = wanted.find('*'); star != std::string::npos) {
        containing = true;
        wanted.erase(star, 1);
    }

    QObject* result = nullptr;
    for (const OwnedComponent& component : Owned(owner)) {
        if (result) break;
        if (recursive && OwnedBy(component).size() >= 2)
            result = FindComponentByName(component.object, wanted, true);
        const std::string componentName = NameOf(component.object);
        if (componentName == wanted || (containing && Contains(componentName, wanted)))
            result = component.object;
    }
    return result;
}

void EnableControls(const QObject* owner, const std::string& pattern)
{
    SetControlsEnabled(owner, pattern, true);
}

void DisableControls(const QObject* owner, const std::string& pattern)
{
    SetControlsEnabled(owner, pattern, false);
}

// ---------------------------------------------------------------------------
// Rectangles.

QRect& ClearRect(QRect& rect)
{
    rect.setCoords(0, 0, 0, 0);
    return rect;
}

bool PointInRect(const QRect& rect, const QPoint& point)
{
    return rect.left() <= point.x() && point.x() <= rect.right() && rect.top() <= point.y() &&
           point.y() <= rect.bottom();
}

}  // namespace DovraBase
