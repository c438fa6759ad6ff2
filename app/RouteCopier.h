#pragma once
// What a route does, without a window: the routed flags and route texts of
// both ports, the first copy of the value of a new or changed route, and the
// copying of new source values to their targets, whose slave windows then
// send one "SET" each.
//
// The route list editor holds one and hands it the route list's four events;
// tests and other callers may hold their own. A target's copy is its wanted
// output (TSlavePoller::WantOutput) until its slave acknowledges a "SET"
// carrying it, so a target that missed a copy gets it again when it answers.
// A port keeps its routed flag while any route still uses it: a source may
// feed several routes. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "app/VarixPort.h"
#include "core/DynamicList.h"

class TCommPort;
class TMDIChild;
class TVarixRouteObject;
class TVarixRouteObjectList;

class TRouteCopier {
public:
    using TSlaveWindowList = TDynamicList<TMDIChild>;

    // ---- the route list's events ----
    // A new route: both ports are marked routed and the value copied; unless
    // Loading, the target's slave sends a "SET" at once when its port is
    // open, else after OpenPortDialog opened it, else the route is removed
    // again ("No port open! Route creation canceled!").
    void RouteAdded(TVarixRouteObject* route);
    // The stored route's ports are released, the changed route's marked and
    // its value copied; the target's slave gets a pending "SET".
    void RouteChanged(TVarixRouteObject* stored, TVarixRouteObject* changed);
    // The route's ports are released (they stay routed while another route
    // uses them). Nothing is sent to the slaves.
    void RouteDeleted(TVarixRouteObject* route);
    // A slave window's changed ports: each one's value goes to the targets
    // of its routes; each target window sends one "SET".
    void PortsChanged(TVarixPortList* ports);
    // The target ports of every route starting at the source ID, in route order.
    void GetRouteTargets(const std::string& sourceId, TVarixPortList* targets) const;
    // Copies the source's value to its targets and notes their windows.
    void CopyToRouteTargets(TVarixPort* source, TSlaveWindowList* targetSlaves);
    // Local windows send a "SET" and broadcast their update; mirrors do not.
    void SendToTargetSlaves(TSlaveWindowList* targetSlaves);

    // The first window (in list order) that holds the port ID; null when none.
    TMDIChild* FindSlaveOfPort(const std::string& portId) const;
    // The display name of a port with its slave's caption; empty when no
    // window holds it.
    std::string DisplayName(const TVarixPort* port) const;

    // The main window's routes and slave windows (not owned).
    TVarixRouteObjectList* RouteList = nullptr;
    TSlaveWindowList* SlaveList = nullptr;
    // Routes are being read from a workspace: a new route sends nothing and
    // opens no dialog.
    bool Loading = false;
    // The serial port's setup dialog, opening the port when confirmed; true
    // when the port is open afterwards.
    std::function<bool(TCommPort* port)> OpenPortDialog;

private:
    // Sets a port's routed flag with its route text.
    void MarkRouted(const TVarixPort* port, const std::string& routeText);
    // Clears a port's routed flag unless another route than except still
    // uses it; then its route text names that route's other end.
    void ReleasePort(const TVarixPort* port, const TVarixRouteObject* except);
    // Copies the source's value to the target as a route's first copy.
    void CopyValue(const TVarixPort* source, const TVarixPort* target);
};
