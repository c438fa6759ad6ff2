#pragma once
// TDynamicList<T>: the station's ordered list of named items, each pointing
// to one object of type T.
//
// Four public flags, all true after construction, decide what the list does:
//   Notify      - OnChange is called after every change (add, insert, delete,
//                 clear) while a handler is set;
//   DeleteData  - removing an item (Delete, Clear, destruction) deletes the
//                 object it points to; lists that share their objects with
//                 another list clear it;
//   DeleteItem  - removing an item destroys the item record; when false the
//                 record is only detached and whoever holds it frees it;
//   UniqueNames - Add and Insert replace an empty name by 4 random upper-case
//                 hex digits that no item of the list carries yet.
// Names are compared exactly and case-sensitively; a non-empty name is used
// as given, so two items may share one (the first is then found).
// Indices are 0-based. The list takes no lock.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DovraBase.h"
#include "platform/Errors.h"
#include "platform/Random.h"

template <typename T>
class TDynamicListItemClass {
public:
    TDynamicListItemClass(T* data, std::string name) : name_(std::move(name)), data_(data) {}
    // The data is not touched: the list's DeleteData flag decides about it.
    ~TDynamicListItemClass() = default;

    TDynamicListItemClass(const TDynamicListItemClass&) = delete;
    TDynamicListItemClass& operator=(const TDynamicListItemClass&) = delete;

    const std::string& GetName() const { return name_; }
    // Renames the item in place (the list does not check the new name).
    void SetName(const std::string& name) { name_ = name; }
    T* GetData() const { return data_; }

private:
    std::string name_;
    T* data_;
};

template <typename T>
class TDynamicList {
public:
    using Item = TDynamicListItemClass<T>;

    // Called after a change while Notify is set.
    std::function<void()> OnChange;

    bool Notify = true;
    bool DeleteData = true;
    bool DeleteItem = true;
    bool UniqueNames = true;

    TDynamicList() = default;
    explicit TDynamicList(std::string listName) : listName_(std::move(listName)) {}

    // Never raises a change event; removes the items with the flags as they stand.
    ~TDynamicList()
    {
        Notify = false;
        Clear();
    }

    TDynamicList(const TDynamicList&) = delete;
    TDynamicList& operator=(const TDynamicList&) = delete;

    std::uint32_t GetCount() const { return static_cast<std::uint32_t>(items_.size()); }

    // Appends an item and returns the name it got.
    std::string Add(T* data, const std::string& name = std::string())
    {
        return Insert(data, GetCount(), name);
    }

    // Inserts an item at index (appends when index is not below the count)
    // and returns the name it got.
    std::string Insert(T* data, std::uint32_t index, const std::string& name = std::string())
    {
        auto item = std::make_unique<Item>(data, UniqueNames && name.empty() ? UniqueName() : name);
        Item* raw = item.get();
        if (index < GetCount())
            items_.insert(items_.begin() + index, raw);
        else
            items_.push_back(raw);
        item.release();
        Changed();
        return raw->GetName();
    }

    // Appends count items, each pointing to a new zero T, all unnamed (also
    // with UniqueNames), then raises one change event (also for count 0).
    void AddItems(std::uint32_t count)
    {
        items_.reserve(items_.size() + count);
        for (std::uint32_t i = 0; i < count; ++i) {
            auto data = std::make_unique<T>();
            items_.push_back(new Item(data.get(), std::string()));
            data.release();
        }
        Changed();
    }

    // Appends every item of other (its data pointer and name) through Add,
    // then clears DeleteData: both lists now point to the same objects.
    void AddList(const TDynamicList& other)
    {
        const std::uint32_t count = other.GetCount();  // other may be this list
        for (std::uint32_t i = 0; i < count; ++i) {
            const Item* item = other.items_[i];
            Add(item->GetData(), item->GetName());
        }
        DeleteData = false;
    }

    // Removes the item at index; false (and no event) when there is none.
    bool Delete(std::uint32_t index)
    {
        if (index >= GetCount()) return false;
        Item* item = items_[index];
        items_.erase(items_.begin() + index);
        Release(item);
        Changed();
        return true;
    }

    // Removes up to count items from index on (nothing when index is out of range).
    void DeleteRange(std::uint32_t index, std::uint32_t count)
    {
        if (index >= GetCount()) return;
        count = std::min<std::uint32_t>(count, GetCount() - index);
        for (std::uint32_t i = 0; i < count; ++i) Delete(index);
    }

    // Detaches all items, frees them by the flags, then raises one change
    // event; an empty list raises none.
    void Clear()
    {
        if (items_.empty()) return;
        std::vector<Item*> detached;
        detached.swap(items_);
        for (Item* item : detached) Release(item);
        Changed();
    }

    // Data of the first item with that name, null when none.
    T* Find(const std::string& name) const
    {
        const std::int32_t index = FindItemIndex(name);
        return index < 0 ? nullptr : items_[static_cast<std::size_t>(index)]->GetData();
    }

    // True when Find gives a non-null pointer.
    bool Exists(const std::string& name) const { return Find(name) != nullptr; }

    // Index of the first item with that name, -1 when none.
    std::int32_t FindItemIndex(const std::string& name) const
    {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i]->GetName() == name) return static_cast<std::int32_t>(i);
        return -1;
    }

    // Index of the first item holding that data, -1 when none.
    std::int32_t FindDataIndex(const T* data) const
    {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i]->GetData() == data) return static_cast<std::int32_t>(i);
        return -1;
    }

    // Deletes the first item with that name; false when none.
    bool DeleteByName(const std::string& name)
    {
        const std::int32_t index = FindItemIndex(name);
        return index >= 0 && Delete(static_cast<std::uint32_t>(index));
    }

    T* GetData(std::uint32_t index) const
    {
        return index < GetCount() ? items_[index]->GetData() : nullptr;
    }
    T* GetFirst() const { return items_.empty() ? nullptr : items_.front()->GetData(); }
    T* GetLast() const { return items_.empty() ? nullptr : items_.back()->GetData(); }

    Item* GetItem(std::uint32_t index) const { return index < GetCount() ? items_[index] : nullptr; }

    void SetDeleteData(bool deleteData) { DeleteData = deleteData; }

    // The source of the random unique names (the runtime's generator unless
    // set); it must outlive the list.
    void SetRandomSource(platform::RandomSource& source) { random_ = &source; }

private:
    static constexpr int kRandomAttempts = 16;
    static constexpr std::uint32_t kNameCount = 0x10000;  // 4 hex digits

    void Changed()
    {
        if (Notify && OnChange) OnChange();
    }

    void Release(Item* item)
    {
        static_assert(sizeof(T) > 0, "the item type must be complete where items are removed");
        if (DeleteData) delete item->GetData();
        if (DeleteItem) delete item;
    }

    // A 4-digit upper-case hex name that no item carries. Random draws first;
    // when they keep hitting taken names, the first free name in order.
    std::string UniqueName() const
    {
        for (int attempt = 0; attempt < kRandomAttempts; ++attempt) {
            std::string name = DovraBase::RandomHexString(4, *random_);
            if (FindItemIndex(name) < 0) return name;
        }
        std::vector<bool> taken(kNameCount, false);
        for (const Item* item : items_) {
            const std::int32_t value = HexNameValue(item->GetName());
            if (value >= 0) taken[static_cast<std::size_t>(value)] = true;
        }
        for (std::uint32_t value = 0; value < kNameCount; ++value)
            if (!taken[value]) return DovraBase::IntToHexFixed(static_cast<int>(value), 4);
        throw platform::LibraryError("No free item name left", "TDynamicList::Add");
    }

    // The value of a name of exactly 4 upper-case hex digits (a name this
    // list could have drawn), else -1.
    static std::int32_t HexNameValue(const std::string& name)
    {
        if (name.size() != 4 || !DovraBase::IsHexString(name)) return -1;
        const auto value = static_cast<std::int32_t>(DovraBase::StringHexToInt(name));
        return DovraBase::IntToHexFixed(value, 4) == name ? value : -1;
    }

    std::vector<Item*> items_;
    std::string listName_;
    platform::RandomSource* random_ = &platform::DefaultRandomSource();
};

// Index of the first item of list whose name equals text exactly, -1 when
// there is none (or no list).
template <typename T>
std::int32_t FindItemIndex(const TDynamicList<T>& list, const std::string& text)
{
    return list.FindItemIndex(text);
}

template <typename T>
std::int32_t FindItemIndex(const TDynamicList<T>* list, const std::string& text)
{
    return list ? list->FindItemIndex(text) : -1;
}
