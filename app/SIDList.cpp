#include "app/SIDList.h"

#include <algorithm>

bool TSIDList::Contains(std::int32_t number) const
{
    return std::find(Items.begin(), Items.end(), std::to_string(number)) != Items.end();
}

std::int32_t TSIDList::PeekFreeId() const
{
    std::int32_t id = 1;
    while (Contains(id)) ++id;
    return id;
}

std::int32_t TSIDList::GetFreeId()
{
    const std::int32_t id = PeekFreeId();
    Add(id);
    return id;
}

void TSIDList::Release(std::int32_t number)
{
    const auto it = std::find(Items.begin(), Items.end(), std::to_string(number));
    if (it != Items.end()) Items.erase(it);
}

void TSIDList::Add(std::int32_t number)
{
    Items.push_back(std::to_string(number));
}
