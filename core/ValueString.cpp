#include "core/ValueString.h"

#include <algorithm>
#include <cstring>

TValueString::TValueString(const char* data)
{
    vAddData(data, 0);
}

TValueString::TValueString(const std::string& data) : bytes_(data) {}

std::uint32_t TValueString::u32GetLength() const
{
    return static_cast<std::uint32_t>(bytes_.size());
}

std::string TValueString::strGetString() const
{
    return bytes_;
}

void TValueString::vAddData(const char* data, std::uint32_t count)
{
    if (!data) return;
    if (count == 0)
        bytes_.append(data);
    else
        bytes_.append(data, count);
}

void TValueString::vAddString(const std::string& data)
{
    bytes_ += data;
}

void TValueString::vSetZeroes(std::uint32_t count)
{
    bytes_.assign(count, '\0');
}

std::uint8_t* TValueString::pu8GetByte(std::uint32_t position)
{
    if (position == 0 || position > bytes_.size()) return nullptr;
    return reinterpret_cast<std::uint8_t*>(&bytes_[position - 1]);
}

std::size_t TValueString::Available(std::uint32_t start, std::uint32_t count) const
{
    return std::min<std::size_t>(count, bytes_.size() - (start - 1));
}

TValueString TValueString::vstrGetSubValue(std::uint32_t start, std::uint32_t count) const
{
    TValueString result;
    if (start == 0 || start > bytes_.size() || count == 0) return result;
    result.bytes_ = bytes_.substr(start - 1, Available(start, count));
    return result;
}

void TValueString::vDelete(std::uint32_t start, std::uint32_t count)
{
    if (start == 0 || start > bytes_.size()) return;
    bytes_.erase(start - 1, Available(start, count));
}

TValueString TValueString::vstrCutValue(std::uint32_t start, std::uint32_t count, std::uint32_t extra)
{
    TValueString result;
    if (start == 0 || start > bytes_.size() || count == 0) return result;
    const std::size_t taken = Available(start, count);
    result.bytes_ = bytes_.substr(start - 1, taken);
    bytes_.erase(start - 1, taken);
    if (extra > 0 && start <= bytes_.size()) bytes_.erase(start - 1, Available(start, extra));
    return result;
}

TValueString& TValueString::operator=(const char* data)
{
    TValueString copy(data);  // data may point into these bytes
    bytes_.swap(copy.bytes_);
    return *this;
}

TValueString& TValueString::operator+=(const TValueString& other)
{
    bytes_ += other.bytes_;
    return *this;
}
