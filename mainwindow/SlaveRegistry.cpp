#include "mainwindow/SlaveRegistry.h"

#include "app/Slave.h"

std::vector<TMDIChild*> TSlaveRegistry::Windows() const
{
    std::vector<TMDIChild*> windows;
    for (std::uint32_t i = 0; i < Windows_.GetCount(); ++i)
        if (TMDIChild* child = Windows_.GetData(i)) windows.push_back(child);
    return windows;
}

void TSlaveRegistry::Add(TMDIChild* child) { Windows_.Add(child, child->SlaveId); }

bool TSlaveRegistry::Remove(const std::string& slaveId) { return Windows_.DeleteByName(slaveId); }

bool TSlaveRegistry::Remove(const TMDIChild* child)
{
    const std::int32_t index = Windows_.FindDataIndex(child);
    return index >= 0 && Windows_.Delete(static_cast<std::uint32_t>(index));
}

TMDIChild* TSlaveRegistry::Find(const std::string& slaveId) const { return Windows_.Find(slaveId); }

TMDIChild* TSlaveRegistry::LocalSlave(const std::string& slaveId) const
{
    TMDIChild* child = Windows_.Find(slaveId);
    return child && !child->Poller.Remote ? child : nullptr;
}

TMDIChild* TSlaveRegistry::MirrorOf(const std::string& slaveId, const std::string& address) const
{
    TMDIChild* child = Windows_.Find(slaveId);
    return child && child->Poller.Remote && child->RemoteAddress == address ? child : nullptr;
}

std::vector<TMDIChild*> TSlaveRegistry::MirrorsAt(const std::string& address) const
{
    std::vector<TMDIChild*> mirrors;
    for (TMDIChild* child : Windows())
        if (child->Poller.Remote && child->RemoteAddress == address) mirrors.push_back(child);
    return mirrors;
}

std::vector<TMDIChild*> TSlaveRegistry::MirrorsOfPeer(const std::string& address, const std::string& programId) const
{
    std::vector<TMDIChild*> mirrors;
    for (TMDIChild* child : Windows()) {
        if (!child->Poller.Remote) continue;
        if (child->RemoteAddress != address && child->SlaveId.compare(0, 4, programId) != 0) continue;
        mirrors.push_back(child);
    }
    return mirrors;
}

std::vector<TMDIChild*> TSlaveRegistry::LocalSlavesOn(const std::string& portName) const
{
    std::vector<TMDIChild*> windows;
    for (TMDIChild* child : Windows())
        if (!child->Poller.Remote && child->Poller.PortName == portName) windows.push_back(child);
    return windows;
}

int TSlaveRegistry::CountLocal() const
{
    int count = 0;
    for (TMDIChild* child : Windows())
        if (!child->Poller.Remote) ++count;
    return count;
}

bool TSlaveRegistry::AnyNotManual() const
{
    for (TMDIChild* child : Windows())
        if (child->Poller.UpdateMode != TSlavePoller::ModeManual) return true;
    return false;
}

void TSlaveRegistry::HoldAddress(std::int32_t address)
{
    if (!Addresses_.Contains(address)) Addresses_.Add(address);
}
