#pragma once
// The stack's list of packets: every packet the station made or received,
// in the order they were listed, each under a name of its own. A packet is
// found by its name or by itself in constant time, by its position in the
// list, and the list never runs out of names.
//
// Packets listed without a name get a wire id: 4 upper-case hex digits
// drawn at random among those no listed packet carries, the id a peer
// acknowledges. Should all 65,536 be taken, the next names are other free
// 4-character texts, and beyond those a longer text: never an error.
// Received packets are listed under names the stack makes ("R" and a
// counter), which never take a wire id away.
//
// Main thread only; no lock. The list owns its packets while DeleteData.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "comm/FlatIndex.h"
#include "platform/Random.h"

class TCommStackPacket;

class TCommStackPacketList {
public:
    TCommStackPacketList() = default;
    // Frees the packets (while DeleteData) without a change event.
    ~TCommStackPacketList();

    TCommStackPacketList(const TCommStackPacketList&) = delete;
    TCommStackPacketList& operator=(const TCommStackPacketList&) = delete;

    // Called after every change while Notify is set.
    std::function<void()> OnChange;
    bool Notify = true;
    bool DeleteData = true;
    // When set, every packet taken off the list is handed to it instead of
    // being freed (the stack frees its packets in its own turn).
    std::function<void(TCommStackPacket*)> OnRemoved;

    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(entries_.size()); }

    // Appends the packet and returns its name: the given one when no listed
    // packet carries it, else a fresh wire id. A packet already listed is
    // not listed twice: its name is returned.
    std::string Add(TCommStackPacket* data, const std::string& name = std::string());
    // Removes the entry at index (freeing the packet while DeleteData);
    // false when there is none.
    bool Delete(std::uint32_t index);
    bool DeleteByName(const std::string& name);
    // The number under which the entry at index was listed (unique in the
    // list's life, growing in list order); 0 when there is none.
    std::uint64_t GetSequence(std::uint32_t index) const
    {
        return index < GetCount() ? entries_[index].Sequence : 0;
    }
    // Removes, in one pass, the entries listed under the given numbers
    // (ascending; numbers no longer listed are skipped), shows each removed
    // packet to beforeFree and then frees it (while DeleteData); one change
    // event when any was removed. Returns how many were removed.
    std::uint32_t DeleteSequences(const std::vector<std::uint64_t>& sequences,
                                  const std::function<void(TCommStackPacket*)>& beforeFree);
    // Removes every entry, then one change event (none for an empty list).
    void Clear();

    // The packet under that name, null when none.
    TCommStackPacket* Find(const std::string& name) const;
    bool Exists(const std::string& name) const { return Find(name) != nullptr; }
    bool Contains(const TCommStackPacket* data) const { return byData_.Contains(DataKey(data)); }
    // Positions, -1 when not listed.
    std::int32_t FindItemIndex(const std::string& name) const;
    std::int32_t FindDataIndex(const TCommStackPacket* data) const;

    TCommStackPacket* GetData(std::uint32_t index) const
    {
        return index < GetCount() ? entries_[index].Data : nullptr;
    }
    const std::string& GetName(std::uint32_t index) const;
    TCommStackPacket* GetFirst() const { return entries_.empty() ? nullptr : entries_.front().Data; }
    TCommStackPacket* GetLast() const { return entries_.empty() ? nullptr : entries_.back().Data; }

    void SetDeleteData(bool deleteData) { DeleteData = deleteData; }
    // The source of the random ids (the runtime's generator unless set); it
    // must outlive the list.
    void SetRandomSource(platform::RandomSource& source) { random_ = &source; }

private:
    struct Entry {
        std::uint64_t Sequence;
        std::string Name;
        TCommStackPacket* Data;
    };
    struct Where {
        std::uint64_t Sequence;
        TCommStackPacket* Data;
    };

    std::string NewName();
    // Names are indexed in two places: the 4-digit hex names (wire ids, the
    // most of them) by their value in a flat table, any other name by text.
    const Where* FindName(const std::string& name) const;
    bool Taken(const std::string& name) const { return FindName(name) != nullptr; }
    static std::uint64_t DataKey(const TCommStackPacket* data) { return reinterpret_cast<std::uintptr_t>(data); }
    std::int32_t IndexOf(std::uint64_t sequence) const;
    void Changed();
    void Forget(const Entry& entry);
    // A packet taken off the list: to OnRemoved, or freed while DeleteData.
    void Release(TCommStackPacket* packet);

    // In list order, which is the order of Sequence.
    std::vector<Entry> entries_;
    TFlatIndex<Where> byHexName_;
    std::unordered_map<std::string, Where> byName_;
    TFlatIndex<std::uint64_t> byData_;
    std::uint64_t nextSequence_ = 1;
    std::uint32_t hexNamesTaken_ = 0;
    std::uint32_t hexCursor_ = 0;
    std::uint64_t overflowCounter_ = 0;
    platform::RandomSource* random_ = &platform::DefaultRandomSource();
};
