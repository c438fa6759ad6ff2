#pragma once
// The main window's bookkeeping of its slave windows: which windows exist
// (the slave list, each window under its slave identifier), finding them by
// identifier, by serial connection and by the station that serves a
// mirror, and the radio addresses in use (the local windows' slave
// addresses and the master address).
//
// It owns neither: the list and the addresses are the main window's fields,
// which other windows reach through it; the registry is the one place that
// reads and changes them for the main window. Making, placing and closing
// the windows stays with the main window. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "app/SIDList.h"
#include "core/DynamicList.h"

class TMDIChild;

using TSlaveList = TDynamicList<TMDIChild>;

class TSlaveRegistry {
public:
    TSlaveRegistry(TSlaveList& windows, TSIDList& addresses) : Windows_(windows), Addresses_(addresses) {}
    TSlaveRegistry(const TSlaveRegistry&) = delete;
    TSlaveRegistry& operator=(const TSlaveRegistry&) = delete;

    // ---- the windows ----
    // Every slave window, local and remote, in the list's order.
    std::vector<TMDIChild*> Windows() const;
    std::uint32_t Count() const { return Windows_.GetCount(); }
    // Lists the window under its slave identifier.
    void Add(TMDIChild* child);
    // Removes the first entry of that identifier.
    bool Remove(const std::string& slaveId);
    // Removes that window's own entry: two windows may carry one identifier
    // (a workspace can hold it twice), and removing by name would leave the
    // closed window in the list.
    bool Remove(const TMDIChild* child);
    // The window listed under the identifier (the first of them), or null.
    TMDIChild* Find(const std::string& slaveId) const;
    // The local window listed under the identifier: a mirror does not count.
    TMDIChild* LocalSlave(const std::string& slaveId) const;
    // The mirror listed under the identifier that the station at address
    // serves: a local window, or the mirror of another station, is not the
    // sender's to change.
    TMDIChild* MirrorOf(const std::string& slaveId, const std::string& address) const;
    // The mirrors that the station at address serves.
    std::vector<TMDIChild*> MirrorsAt(const std::string& address) const;
    // The mirrors of a peer: served from its address, or carrying its
    // program ID (the first four characters of a slave identifier).
    std::vector<TMDIChild*> MirrorsOfPeer(const std::string& address, const std::string& programId) const;
    // The local windows that poll through the serial connection of that name.
    std::vector<TMDIChild*> LocalSlavesOn(const std::string& portName) const;
    int CountLocal() const;
    // Whether a window, local or remote, is in another update mode than Manual.
    bool AnyNotManual() const;

    // ---- the radio addresses ----
    bool AddressHeld(std::int32_t address) const { return Addresses_.Contains(address); }
    // Adds the address unless it is held already.
    void HoldAddress(std::int32_t address);
    // Adds the address without looking (the list may then hold it twice).
    void AddAddress(std::int32_t address) { Addresses_.Add(address); }
    // Removes one entry of the address when present.
    void ReleaseAddress(std::int32_t address) { Addresses_.Release(address); }
    // The lowest address from 1 that is not held.
    std::int32_t LowestFreeAddress() const { return Addresses_.PeekFreeId(); }
    // The lowest free address, held from now on.
    std::int32_t TakeFreeAddress() { return Addresses_.GetFreeId(); }

private:
    TSlaveList& Windows_;
    TSIDList& Addresses_;
};
