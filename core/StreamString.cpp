#include "core/StreamString.h"

#include "platform/Files.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

// ---- TMemoryStream ----------------------------------------------------------

std::size_t TMemoryStream::Read(void* buffer, std::size_t count)
{
    if (position_ >= bytes_.size() || count == 0)
        return 0;
    const std::size_t n = std::min(count, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

void TMemoryStream::Write(const void* buffer, std::size_t count)
{
    if (count == 0)
        return;
    const auto* src = static_cast<const std::uint8_t*>(buffer);
    // Bytes taken from this stream's own memory (vAddData of pGetData) are
    // copied first: growing the stream may move the memory they are read from.
    const std::less<const std::uint8_t*> before;
    if (!bytes_.empty() && !before(src, bytes_.data()) && before(src, bytes_.data() + bytes_.size())) {
        const std::vector<std::uint8_t> copy(src, src + count);
        Write(copy.data(), count);
        return;
    }
    if (position_ == bytes_.size()) {
        bytes_.insert(bytes_.end(), src, src + count);
    } else {
        if (position_ + count > bytes_.size())
            bytes_.resize(position_ + count);
        std::memmove(bytes_.data() + position_, src, count);
    }
    position_ += count;
}

void TMemoryStream::Clear()
{
    std::vector<std::uint8_t>().swap(bytes_);
    position_ = 0;
}

void TMemoryStream::SetSize(std::size_t size)
{
    bytes_.resize(size);
    position_ = std::min(position_, size);
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    const std::string content = platform::ReadWholeFile(fileName, "TMemoryStream::LoadFromFile", platform::FileBound::Document);
    bytes_.assign(content.begin(), content.end());
    position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    platform::WriteWholeFile(fileName, bytes_.data(), bytes_.size(), "TMemoryStream::SaveToFile");
}

// ---- TStreamString ----------------------------------------------------------

std::uint32_t TStreamString::u32GetSize() const
{
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(data_.Size(), std::numeric_limits<std::uint32_t>::max()));
}

void TStreamString::Clear()
{
    data_.Clear();
}

void TStreamString::vAddData(const void* buffer, std::uint32_t count)
{
    if (count == 0 || buffer == nullptr)
        return;
    data_.Seek(data_.Size());
    data_.Write(buffer, count);
}

void TStreamString::vAddString(const std::string& text)
{
    if (text.empty())
        return;
    data_.Seek(data_.Size());
    data_.Write(text.data(), text.size());
}

void TStreamString::vAddStreamString(const TStreamString& other)
{
    // Appending a buffer to itself is safe: Write copies bytes that come
    // from the stream's own memory before it grows.
    data_.Seek(data_.Size());
    data_.Write(other.data_.Memory(), other.data_.Size());
}

std::string TStreamString::strGetAsText()
{
    data_.Seek(data_.Size());
    return std::string(reinterpret_cast<const char*>(data_.Memory()), data_.Size());
}

std::string TStreamString::strGetString(std::uint32_t position, std::uint32_t count)
{
    if (position == 0 || position - 1u >= data_.Size())
        return std::string();
    const std::size_t start = position - 1u;
    const std::size_t n = std::min<std::size_t>(count, data_.Size() - start);
    data_.Seek(start + n);
    return std::string(reinterpret_cast<const char*>(data_.Memory()) + start, n);
}

void TStreamString::vDeleteString(std::uint32_t position, std::uint32_t count)
{
    if (position == 0 || position - 1u >= data_.Size() || count == 0)
        return;
    const std::size_t start = position - 1u;
    const std::size_t n = std::min<std::size_t>(count, data_.Size() - start);
    std::uint8_t* p = data_.Memory();
    std::memmove(p + start, p + start + n, data_.Size() - start - n);
    data_.SetSize(data_.Size() - n);
    data_.Seek(data_.Size());
}

std::string TStreamString::strCutString(std::uint32_t position, std::uint32_t count)
{
    std::string text = strGetString(position, count);
    vDeleteString(position, count);
    return text;
}

std::uint8_t TStreamString::u8GetByte(std::uint32_t index)
{
    if (index >= data_.Size())
        return 0;
    data_.Seek(index + 1u);
    return data_.Memory()[index];
}

std::uint32_t TStreamString::vReadData(void* buffer, std::uint32_t count)
{
    return static_cast<std::uint32_t>(data_.Read(buffer, count));
}
