#include "app/VarixRoute.h"


#include "app/VarixPort.h"
#include "components/XmlRead.h"
#include "components/Xmlfile.h"
#include "components/Xmlnode.h"

// ---------------------------------------------------------------- one route

TVarixRouteObject::TVarixRouteObject(TVarixPort* source, TVarixPort* target)
    : Source(source), Target(target)
{
}

TVarixRouteObject::~TVarixRouteObject()
{
    Source = nullptr;
    Target = nullptr;
}

std::string TVarixRouteObject::GetKey() const { return TVarixRouteObjectList::RouteKey(Source, Target); }

// ---------------------------------------------------------------- the list

TVarixRouteObjectList::TVarixRouteObjectList() = default;

TVarixRouteObjectList::~TVarixRouteObjectList() = default;

std::string TVarixRouteObjectList::RouteKey(const TVarixPort* source, const TVarixPort* target)
{
    return (source ? source->ID : std::string()) + "::" + (target ? target->ID : std::string());
}

void TVarixRouteObjectList::AddRoute(TVarixPort* source, TVarixPort* target)
{
    auto* route = new TVarixRouteObject(source, target);
    List_.Add(route, route->GetKey());
    if (OnRouteAdded) OnRouteAdded(route);
}

std::int32_t TVarixRouteObjectList::FindRouteOfPort(const std::string& portId) const
{
    for (std::uint32_t i = 0; i < List_.GetCount(); ++i) {
        const TVarixRouteObject* route = List_.GetData(i);
        if (!route) continue;
        if ((route->Source && route->Source->ID == portId) || (route->Target && route->Target->ID == portId))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// The route is removed by its position, not by looking its key up again: the
// item found is the one whose event was fired, and the removal cannot miss
// even if a port's ID changed after the route was added.
void TVarixRouteObjectList::RemoveAt(std::uint32_t index, bool notify)
{
    TVarixRouteObject* route = List_.GetData(index);
    if (notify && OnRouteDeleted) OnRouteDeleted(route);
    // The handler may have changed the list; remove the same route.
    if (List_.GetData(index) != route) {
        const std::int32_t moved = List_.FindDataIndex(route);
        if (moved >= 0) List_.Delete(static_cast<std::uint32_t>(moved));
        return;
    }
    List_.Delete(index);
}

void TVarixRouteObjectList::DeleteRoutesOfPort(const std::string& portId, bool notify)
{
    const std::int32_t index = FindRouteOfPort(portId);
    if (index >= 0) RemoveAt(static_cast<std::uint32_t>(index), notify);
}

void TVarixRouteObjectList::DeletePortRoutes(const std::vector<std::string>& portIds)
{
    for (const std::string& id : portIds) {
        // Each pass removes one route, so the loop ends after at most as many
        // passes as there are routes.
        for (std::int32_t index = FindRouteOfPort(id); index >= 0; index = FindRouteOfPort(id)) {
            const std::uint32_t before = List_.GetCount();
            RemoveAt(static_cast<std::uint32_t>(index), true);
            if (List_.GetCount() >= before) break;
        }
    }
}

void TVarixRouteObjectList::DeleteRouteAt(std::uint32_t index)
{
    if (index >= List_.GetCount()) return;
    RemoveAt(index, true);
}

void TVarixRouteObjectList::Clear()
{
    // Each pass removes the first route (the one reported), even when the
    // handler removed routes itself.
    while (List_.GetCount() > 0) RemoveAt(0, Notify == 1);
}

TVarixRouteObject* TVarixRouteObjectList::GetRoute(std::uint32_t index) const { return List_.GetData(index); }

std::uint32_t TVarixRouteObjectList::GetCount() const { return List_.GetCount(); }

std::string TVarixRouteObjectList::GetRouteKey(std::uint32_t index) const
{
    const auto* item = List_.GetItem(index);
    return item ? item->GetName() : std::string();
}

void TVarixRouteObjectList::ReplaceRoute(std::uint32_t index, TVarixPort* source, TVarixPort* target)
{
    TVarixRouteObject* route = List_.GetData(index);
    if (!route) return;
    TVarixRouteObject changed(source, target);
    if (OnRouteChanged) OnRouteChanged(route, &changed);
    route->Source = source;
    route->Target = target;
    // The item takes the key of its new ports, so removal by key finds it.
    const std::int32_t at = List_.FindDataIndex(route);
    if (at >= 0) List_.GetItem(static_cast<std::uint32_t>(at))->SetName(route->GetKey());
}

void TVarixRouteObjectList::SetSettingsNode(TXMLFile* settings)
{
    Settings_ = settings;
    ReadSettingsXML();
}

void TVarixRouteObjectList::ReadSettingsXML()
{
    if (!Settings_) return;
    // Without a ROUTE node, or a number in the key, the key has its default, 0.
    const TXMLNode* node = Settings_->GetNode("ROUTE", false);
    ForceSendRouteData = XmlAttributeOr<std::int32_t>(node, "FORCE_SEND_ROUTE_DATA", 0, xnLenient) != 0 ? 1 : 0;
}
