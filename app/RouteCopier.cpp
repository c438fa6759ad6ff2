#include "app/RouteCopier.h"

#include "app/Slave.h"
#include "app/VarixRoute.h"
#include "comm/ComPortConnection.h"
#include "components/CommPort.h"
#include "core/DovraBase.h"

// ---------------------------------------------------------------- helpers

TMDIChild* TRouteCopier::FindSlaveOfPort(const std::string& portId) const
{
    if (!SlaveList) return nullptr;
    for (std::uint32_t i = 0; i < SlaveList->GetCount(); ++i) {
        TMDIChild* child = SlaveList->GetData(i);
        if (child && child->HasPort(portId)) return child;
    }
    return nullptr;
}

std::string TRouteCopier::DisplayName(const TVarixPort* port) const
{
    if (!port) return std::string();
    const TMDIChild* child = FindSlaveOfPort(port->ID);
    return child ? child->GetPortName(port->ID, true) : std::string();
}

void TRouteCopier::MarkRouted(const TVarixPort* port, const std::string& routeText)
{
    if (!port) return;
    if (TMDIChild* child = FindSlaveOfPort(port->ID)) child->SetPortRouted(port->ID, true, routeText);
}

void TRouteCopier::ReleasePort(const TVarixPort* port, const TVarixRouteObject* except)
{
    if (!port) return;
    TMDIChild* child = FindSlaveOfPort(port->ID);
    if (!child) return;
    if (RouteList) {
        for (std::uint32_t i = 0; i < RouteList->GetCount(); ++i) {
            const TVarixRouteObject* other = RouteList->GetRoute(i);
            if (!other || other == except) continue;
            const TVarixPort* otherEnd = nullptr;
            if (other->Source && other->Source->ID == port->ID)
                otherEnd = other->Target;
            else if (other->Target && other->Target->ID == port->ID)
                otherEnd = other->Source;
            else
                continue;
            // Another route still uses the port: it stays routed.
            child->SetPortRouted(port->ID, true, DisplayName(otherEnd));
            return;
        }
    }
    child->SetPortRouted(port->ID, false, std::string());
}

void TRouteCopier::CopyValue(const TVarixPort* source, const TVarixPort* target)
{
    if (!source || !target) return;
    TMDIChild* sourceSlave = FindSlaveOfPort(source->ID);
    TMDIChild* targetSlave = FindSlaveOfPort(target->ID);
    if (!sourceSlave || !targetSlave) return;
    targetSlave->SetPortValue(target->ID, sourceSlave->GetPortValue(source->ID));
    if (source->Kind == TVarixPort::KindAnalog) targetSlave->UpdateOutputData();
}

// ---------------------------------------------------------------- route events

void TRouteCopier::RouteAdded(TVarixRouteObject* route)
{
    if (route && route->Source && route->Target && SlaveList) {
        const std::string targetId = route->Target->ID;
        MarkRouted(route->Source, DisplayName(route->Target));
        MarkRouted(route->Target, DisplayName(route->Source));
        CopyValue(route->Source, route->Target);
        TMDIChild* targetSlave = FindSlaveOfPort(targetId);
        if (!Loading && targetSlave) {
            targetSlave->Poller.WantOutput(route->Target);
            TComPortConnection* connection = targetSlave->GetComPortConnection();
            if (connection && connection->GetConnected()) {
                targetSlave->SendRequest(TSlavePoller::RequestSet);
            } else {
                TCommPort* port = connection ? connection->GetCommPort() : nullptr;
                if (port && OpenPortDialog) OpenPortDialog(port);
                if (port && port->bGetConnected()) {
                    targetSlave->SendRequest(TSlavePoller::RequestSet);
                } else {
                    DovraBase::ShowInformationMessage("No port open! Route creation canceled!");
                    if (RouteList) RouteList->DeleteRoutesOfPort(targetId, true);
                }
            }
        }
    }
}

void TRouteCopier::RouteChanged(TVarixRouteObject* stored, TVarixRouteObject* changed)
{
    if (!stored || !changed || !SlaveList) return;
    ReleasePort(stored->Source, stored);
    ReleasePort(stored->Target, stored);
    MarkRouted(changed->Source, DisplayName(changed->Target));
    MarkRouted(changed->Target, DisplayName(changed->Source));
    CopyValue(changed->Source, changed->Target);
    if (!changed->Target) return;
    if (TMDIChild* targetSlave = FindSlaveOfPort(changed->Target->ID)) targetSlave->SendRequest(TSlavePoller::RequestSet);
}

void TRouteCopier::RouteDeleted(TVarixRouteObject* route)
{
    if (!route || !SlaveList) return;
    ReleasePort(route->Source, route);
    ReleasePort(route->Target, route);
}

void TRouteCopier::GetRouteTargets(const std::string& sourceId, TVarixPortList* targets) const
{
    if (!RouteList || !targets) return;
    for (std::uint32_t i = 0; i < RouteList->GetCount(); ++i) {
        const TVarixRouteObject* route = RouteList->GetRoute(i);
        if (route && route->Source && route->Target && route->Source->ID == sourceId)
            targets->Add(route->Target, route->Target->ID);
    }
}

void TRouteCopier::CopyToRouteTargets(TVarixPort* source, TSlaveWindowList* targetSlaves)
{
    if (!source || !targetSlaves) return;
    TVarixPortList targets("RouteTargets");
    targets.SetDeleteData(false);
    GetRouteTargets(source->ID, &targets);
    for (std::uint32_t i = 0; i < targets.GetCount(); ++i) {
        TVarixPort* target = targets.GetData(i);
        target->SetValueInFrameRange(source->GetValue());
        const std::string slaveId = target->GetSlaveID();
        TMDIChild* slave = SlaveList ? SlaveList->Find(slaveId) : nullptr;
        if (!slave) continue;
        if (source->Kind == TVarixPort::KindAnalog) slave->UpdateOutputData();
        // The copy is the target's wanted output until the slave acknowledges
        // it; a target that misses it gets it again when it answers.
        slave->Poller.WantOutput(target);
        if (targetSlaves->FindItemIndex(slaveId) < 0) targetSlaves->Add(slave, slaveId);
    }
}

void TRouteCopier::SendToTargetSlaves(TSlaveWindowList* targetSlaves)
{
    if (!targetSlaves) return;
    for (std::uint32_t i = 0; i < targetSlaves->GetCount(); ++i) {
        TMDIChild* slave = targetSlaves->GetData(i);
        if (!slave || slave->Poller.Remote) continue;
        slave->SendRequest(TSlavePoller::RequestSet);
        slave->BroadcastSlaveUpdate(false);
    }
}

void TRouteCopier::PortsChanged(TVarixPortList* ports)
{
    if (!ports || !RouteList || !SlaveList) return;
    TSlaveWindowList targetSlaves("TargetSlaves");
    targetSlaves.SetDeleteData(false);
    for (std::uint32_t i = 0; i < ports->GetCount(); ++i) CopyToRouteTargets(ports->GetData(i), &targetSlaves);
    SendToTargetSlaves(&targetSlaves);
}
