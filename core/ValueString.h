#pragma once
// TValueString: the byte string of the protocol layers. It holds any bytes,
// zero bytes included, converts from and to texts, and is cut, read and
// appended to with 1-based positions. Every position and count is bounded:
// a start of 0, a start beyond the end or a count reaching past the end
// never reads or removes outside the bytes.
//
// v8_data, v16_data and v32_data are the one-, two- and four-byte values of
// the protocols, most significant byte first.
#include <cstdint>
#include <string>

struct v8_data {
    std::uint8_t Value = 0;

    v8_data() = default;
    explicit v8_data(std::uint8_t value) : Value(value) {}
};

struct v16_data {
    v8_data High;
    v8_data Low;

    v16_data() = default;
    explicit v16_data(std::uint16_t value)
        : High(static_cast<std::uint8_t>(value >> 8)), Low(static_cast<std::uint8_t>(value & 0xFF))
    {
    }
};

struct v32_data {
    v16_data High;
    v16_data Low;

    v32_data() = default;
};

class TValueString {
public:
    TValueString() = default;
    // The bytes up to (not including) the terminating zero; null gives none.
    TValueString(const char* data);
    // One byte per character, zero characters included.
    TValueString(const std::string& data);
    TValueString(const TValueString& other) = default;
    TValueString(TValueString&& other) noexcept = default;
    ~TValueString() = default;

    std::uint32_t u32GetLength() const;
    // The bytes as a text of the same length.
    std::string strGetString() const;

    // Appends count bytes from data; with count 0 the bytes up to the
    // terminating zero. A null pointer appends nothing.
    void vAddData(const char* data, std::uint32_t count);
    void vAddString(const std::string& data);
    // Replaces the contents by count zero bytes.
    void vSetZeroes(std::uint32_t count);

    // The byte at position (1-based), null when position is 0 or beyond the
    // length. The pointer is valid until the byte string is next changed.
    std::uint8_t* pu8GetByte(std::uint32_t position);

    // A copy of at most count bytes from start (1-based) on; empty when start
    // is 0 or beyond the length, or count is 0.
    TValueString vstrGetSubValue(std::uint32_t start, std::uint32_t count) const;
    // Removes at most count bytes from start (1-based) on; nothing when start
    // is 0 or beyond the length.
    void vDelete(std::uint32_t start, std::uint32_t count);
    // Cuts out at most count bytes from start on and returns them, then
    // removes up to extra further bytes at start (the bytes that followed the
    // piece). Nothing happens when start is 0 or beyond the length, or count
    // is 0.
    TValueString vstrCutValue(std::uint32_t start, std::uint32_t count, std::uint32_t extra);

    TValueString& operator=(const char* data);
    TValueString& operator=(const TValueString& other) = default;
    TValueString& operator=(TValueString&& other) noexcept = default;
    TValueString& operator+=(const TValueString& other);

private:
    // Number of bytes from start (1-based, valid) on, at most count.
    std::size_t Available(std::uint32_t start, std::uint32_t count) const;

    std::string bytes_;
};
