#pragma once
// The radio addresses in use on this station: the slave address of every
// local slave window and the master address. Kept as decimal texts in the
// order they were added; one number may be added twice (Add does not check),
// and Release removes one entry. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

class TSIDList {
public:
    bool Contains(std::int32_t number) const;
    // The smallest number from 1 upward that is not in the list; it is added
    // before it is returned.
    std::int32_t GetFreeId();
    // The number GetFreeId would give, without adding it.
    std::int32_t PeekFreeId() const;
    // Removes the number's first entry when present.
    void Release(std::int32_t number);
    // Appends the number without checking whether it is there already.
    void Add(std::int32_t number);
    std::size_t Count() const { return Items.size(); }

    std::vector<std::string> Items;
};
