#include "comm/CommStackPacketList.h"

#include <algorithm>

#include "comm/CommStackPacket.h"
#include "core/DovraBase.h"

namespace {
constexpr std::uint32_t kHexNames = 0x10000;
constexpr int kRandomDraws = 8;

// The value of a 4-digit upper-case hex name, -1 for any other name.
std::int32_t HexValue(const std::string& name)
{
    if (name.size() != 4) return -1;
    std::int32_t value = 0;
    for (char c : name) {
        if (c >= '0' && c <= '9')
            value = value * 16 + (c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + (c - 'A' + 10);
        else
            return -1;
    }
    return value;
}

std::string HexName(std::uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string name(4, '0');
    for (int i = 3; i >= 0; --i, value >>= 4) name[static_cast<std::size_t>(i)] = digits[value & 0xF];
    return name;
}

// Four characters that are not all hex digits: the first from G to Z, the
// others from 0-9 and A-Z.
std::string OverflowName(std::uint64_t n)
{
    static const char symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string name(4, '0');
    for (int i = 3; i >= 1; --i, n /= 36) name[static_cast<std::size_t>(i)] = symbols[n % 36];
    name[0] = static_cast<char>('G' + n % 20);
    return name;
}
constexpr std::uint64_t kOverflowNames = 20ull * 36 * 36 * 36;
}  // namespace

TCommStackPacketList::~TCommStackPacketList()
{
    Notify = false;
    Clear();
}

const TCommStackPacketList::Where* TCommStackPacketList::FindName(const std::string& name) const
{
    const std::int32_t hex = HexValue(name);
    if (hex >= 0) return byHexName_.Find(static_cast<std::uint64_t>(hex));
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : &found->second;
}

std::string TCommStackPacketList::NewName()
{
    if (hexNamesTaken_ < kHexNames) {
        for (int draw = 0; draw < kRandomDraws; ++draw) {
            std::string name = DovraBase::RandomHexString(4, *random_);
            if (!Taken(name)) return name;
        }
        // Crowded: the next free id after the last one found this way;
        // there is one, and the walk goes on from there next time.
        for (std::uint32_t step = 0; step < kHexNames; ++step) {
            const std::uint32_t value = hexCursor_;
            hexCursor_ = (hexCursor_ + 1) % kHexNames;
            std::string name = HexName(value);
            if (!Taken(name)) return name;
        }
    }
    for (std::uint64_t tries = 0; tries < kOverflowNames; ++tries) {
        std::string name = OverflowName(overflowCounter_++ % kOverflowNames);
        if (!Taken(name)) return name;
    }
    for (;;) {
        std::string name = "#" + std::to_string(overflowCounter_++);
        if (!Taken(name)) return name;
    }
}

std::string TCommStackPacketList::Add(TCommStackPacket* data, const std::string& name)
{
    if (data) {
        if (const std::uint64_t* listed = byData_.Find(DataKey(data)))
            return entries_[static_cast<std::size_t>(IndexOf(*listed))].Name;
    }
    std::string key = !name.empty() && !Taken(name) ? name : NewName();
    const std::uint64_t sequence = nextSequence_++;
    entries_.push_back({sequence, key, data});
    const std::int32_t hex = HexValue(key);
    if (hex >= 0) {
        byHexName_.Insert(static_cast<std::uint64_t>(hex), Where{sequence, data});
        ++hexNamesTaken_;
    } else {
        byName_.emplace(key, Where{sequence, data});
    }
    if (data) byData_.Insert(DataKey(data), sequence);
    Changed();
    return key;
}

void TCommStackPacketList::Forget(const Entry& entry)
{
    const std::int32_t hex = HexValue(entry.Name);
    if (hex >= 0) {
        byHexName_.Erase(static_cast<std::uint64_t>(hex));
        --hexNamesTaken_;
    } else {
        byName_.erase(entry.Name);
    }
    if (entry.Data) byData_.Erase(DataKey(entry.Data));
}

bool TCommStackPacketList::Delete(std::uint32_t index)
{
    if (index >= GetCount()) return false;
    const Entry entry = entries_[index];
    entries_.erase(entries_.begin() + index);
    Forget(entry);
    Release(entry.Data);
    Changed();
    return true;
}

void TCommStackPacketList::Release(TCommStackPacket* packet)
{
    if (OnRemoved)
        OnRemoved(packet);
    else if (DeleteData)
        delete packet;
}

std::uint32_t TCommStackPacketList::DeleteSequences(const std::vector<std::uint64_t>& sequences,
                                                   const std::function<void(TCommStackPacket*)>& beforeFree)
{
    // Kept entries move up over the removed ones: one pass, whatever the
    // number removed.
    std::vector<TCommStackPacket*> removed;
    removed.reserve(sequences.size());
    std::size_t next = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        while (next < sequences.size() && sequences[next] < entry.Sequence) ++next;
        if (next < sequences.size() && sequences[next] == entry.Sequence) {
            Forget(entry);
            removed.push_back(entry.Data);
            continue;
        }
        if (kept != i) entries_[kept] = std::move(entry);
        ++kept;
    }
    if (removed.empty()) return 0;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    for (TCommStackPacket* packet : removed) {
        if (beforeFree) beforeFree(packet);
        Release(packet);
    }
    Changed();
    return static_cast<std::uint32_t>(removed.size());
}

bool TCommStackPacketList::DeleteByName(const std::string& name)
{
    const std::int32_t index = FindItemIndex(name);
    return index >= 0 && Delete(static_cast<std::uint32_t>(index));
}

void TCommStackPacketList::Clear()
{
    if (entries_.empty()) return;
    // A packet freed here may end a request whose completion lists another:
    // the list is empty at the end all the same.
    while (!entries_.empty()) {
        std::vector<Entry> detached;
        detached.swap(entries_);
        byHexName_.Clear();
        byName_.clear();
        byData_.Clear();
        hexNamesTaken_ = 0;
        for (const Entry& entry : detached) Release(entry.Data);
    }
    Changed();
}

TCommStackPacket* TCommStackPacketList::Find(const std::string& name) const
{
    const Where* found = FindName(name);
    return found ? found->Data : nullptr;
}

std::int32_t TCommStackPacketList::IndexOf(std::uint64_t sequence) const
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), sequence,
                                     [](const Entry& e, std::uint64_t s) { return e.Sequence < s; });
    return it != entries_.end() && it->Sequence == sequence ? static_cast<std::int32_t>(it - entries_.begin()) : -1;
}

std::int32_t TCommStackPacketList::FindItemIndex(const std::string& name) const
{
    const Where* found = FindName(name);
    return found ? IndexOf(found->Sequence) : -1;
}

std::int32_t TCommStackPacketList::FindDataIndex(const TCommStackPacket* data) const
{
    const std::uint64_t* found = byData_.Find(DataKey(data));
    return found ? IndexOf(*found) : -1;
}

const std::string& TCommStackPacketList::GetName(std::uint32_t index) const
{
    static const std::string none;
    return index < GetCount() ? entries_[index].Name : none;
}

void TCommStackPacketList::Changed()
{
    if (Notify && OnChange) OnChange();
}
