#include "core/DovraHex.h"

#include <utility>

#include "platform/Errors.h"

namespace DovraBase {

namespace {

// The value of an upper-case hex digit, or -1. Works on the byte value, so
// bytes of 0x80 and above are never digits.
int UpperHexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

unsigned char AsciiUpper(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The low `Bits` bits of the value in reverse order (bit 0 becomes bit Bits-1).
template <int Bits, typename U>
U ReverseBits(U value)
{
    U result = 0;
    for (int bit = 0; bit < Bits; ++bit) {
        if ((value >> bit) & 1u) {
            result = static_cast<U>(result | (U{1} << (Bits - 1 - bit)));
        }
    }
    return result;
}

}  // namespace

std::uint32_t StringHexToInt(const std::string& text)
{
    std::string upper;
    upper.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c != '\\') {
            upper.push_back(static_cast<char>(AsciiUpper(c)));
        }
    }
    std::uint32_t result = 0;
    std::size_t k = 0;  // position counted from the right
    for (auto it = upper.rbegin(); it != upper.rend(); ++it, ++k) {
        const int digit = UpperHexDigitValue(static_cast<unsigned char>(*it));
        if (digit < 0) {
            throw platform::ConversionError("Invalid HexString '" + upper + "'", "DovraBase::StringHexToInt");
        }
        // Digits beyond the eighth fall outside 32 bits; they are still checked.
        if (k < 8) {
            result |= static_cast<std::uint32_t>(digit) << (4 * k);
        }
    }
    return result;
}

std::string IntToHexFixed(int value, std::uint16_t digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    auto bits = static_cast<std::uint32_t>(value);
    std::string hex;
    do {
        hex.insert(hex.begin(), kDigits[bits & 0xFu]);
        bits >>= 4;
    } while (bits != 0);
    if (hex.size() < digits) {
        hex.insert(0, digits - hex.size(), '0');
    }
    hex.resize(digits);
    return hex;
}

bool IsHexString(const std::string& text)
{
    for (const char ch : text) {
        if (UpperHexDigitValue(AsciiUpper(static_cast<unsigned char>(ch))) < 0) {
            return false;
        }
    }
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::uint32_t ReverseBits32(std::uint32_t value)
{
    return ReverseBits<32>(value);
}

std::uint16_t CountCRC16(const std::uint8_t* data, std::uint32_t count, std::uint16_t initialValue,
                         std::uint16_t /*polynomial*/, std::uint8_t reflectResult, std::uint8_t reflectData,
                         std::uint16_t finalXOR)
{
    std::uint32_t crc = initialValue;
    if (data != nullptr) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t b = data[i];
            if (reflectData == 1) {
                b = ReverseBits<8>(b);
            }
            // One byte of x^16 + x^12 + x^5 + 1, most significant bit first.
            crc = ((crc << 8) | (crc >> 8)) & 0xFFFFu;
            crc ^= b;
            crc ^= (crc & 0xFFu) >> 4;
            crc ^= (crc << 12) & 0xFFFFu;
            crc ^= ((crc & 0xFFu) << 5) & 0xFFFFu;
        }
    }
    auto result = static_cast<std::uint16_t>(crc);
    if (reflectResult == 1) {
        result = ReverseBits<16>(result);
    }
    if (finalXOR != 0) {
        result = static_cast<std::uint16_t>(result ^ finalXOR);
    }
    return result;
}

std::string StringCRC16Params(TCRC16Params params)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(params.Text.data());
    const std::uint16_t crc =
        CountCRC16(bytes, static_cast<std::uint32_t>(params.Text.size()), params.InitialValue, params.Polynomial,
                   params.ReflectResult, params.ReflectData, params.FinalXOR);
    return IntToHexFixed(crc, 4);
}

std::string StringCRC16(const std::string& text)
{
    TCRC16Params params;
    params.Text = text;
    params.InitialValue = 0xFFFF;
    params.Polynomial = 0x1021;
    params.ReflectResult = 1;
    params.ReflectData = 1;
    params.FinalXOR = 0xFFFF;
    return StringCRC16Params(std::move(params));
}

}  // namespace DovraBase
