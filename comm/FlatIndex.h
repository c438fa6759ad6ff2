#pragma once
// A map from 64-bit keys to small values in one array (open addressing,
// linear probing, deletion by shifting back, no tombstones). The packet
// list looks up every packet it lists, unlists and acknowledges: with tens
// of thousands listed (a station mirrored by several peers keeps each
// broadcast copy and each received acknowledgement for seconds), a node per
// entry of a std::unordered_map costs an allocation and a cache miss or two
// at every step; here a lookup reads one or two neighbouring slots.
//
// Key 0 is free to use (keys are stored plus one; the all-ones key is not
// allowed). The table doubles when half full and never shrinks below what
// it grew to, as a std::unordered_map keeps its buckets.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename Value>
class TFlatIndex {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // The value under key, null when none.
    const Value* Find(std::uint64_t key) const
    {
        if (slots_.empty()) return nullptr;
        const std::uint64_t stored = key + 1;
        for (std::size_t i = Home(stored);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.Key == stored) return &slot.Val;
            if (slot.Key == 0) return nullptr;
        }
    }
    bool Contains(std::uint64_t key) const { return Find(key) != nullptr; }

    // Adds the key; false (nothing changed) when it is there already.
    bool Insert(std::uint64_t key, const Value& value)
    {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        const std::uint64_t stored = key + 1;
        for (std::size_t i = Home(stored);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.Key == stored) return false;
            if (slot.Key == 0) {
                slot.Key = stored;
                slot.Val = value;
                ++count_;
                return true;
            }
        }
    }

    // Removes the key; false when it was not there.
    bool Erase(std::uint64_t key)
    {
        if (slots_.empty()) return false;
        const std::uint64_t stored = key + 1;
        std::size_t hole = Home(stored);
        for (;; hole = (hole + 1) & mask_) {
            if (slots_[hole].Key == stored) break;
            if (slots_[hole].Key == 0) return false;
        }
        // The entries after the hole that would not be found past it move
        // back into it, until an empty slot ends the run.
        for (std::size_t next = (hole + 1) & mask_; slots_[next].Key != 0; next = (next + 1) & mask_) {
            const std::size_t home = Home(slots_[next].Key);
            // Whether home lies cyclically in (hole, next]: then it stays.
            const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = Slot{};
        --count_;
        return true;
    }

    // Calls f(key, value) for every entry, in no particular order; f must
    // not change the table.
    template <typename F>
    void ForEach(const F& f) const
    {
        for (const Slot& slot : slots_)
            if (slot.Key != 0) f(slot.Key - 1, slot.Val);
    }

    void Clear()
    {
        for (Slot& slot : slots_) slot = Slot{};
        count_ = 0;
    }

private:
    struct Slot {
        std::uint64_t Key = 0;  // 0: empty
        Value Val{};
    };

    std::size_t Home(std::uint64_t stored) const
    {
        // Fibonacci hashing: pointers and small numbers spread alike.
        return static_cast<std::size_t>((stored * 0x9E3779B97F4A7C15ull) >> shift_) & mask_;
    }

    void Grow()
    {
        std::vector<Slot> old = std::move(slots_);
        const std::size_t size = old.empty() ? 64 : old.size() * 2;
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        shift_ = 64;
        for (std::size_t s = size; s > 1; s >>= 1) --shift_;
        count_ = 0;
        for (const Slot& slot : old) {
            if (slot.Key == 0) continue;
            for (std::size_t i = Home(slot.Key);; i = (i + 1) & mask_) {
                if (slots_[i].Key == 0) {
                    slots_[i] = slot;
                    ++count_;
                    break;
                }
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};
