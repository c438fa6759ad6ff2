#pragma once
// Hex conversion and CRC-16 routines of the DovraBase utility namespace.
//
// Texts are std::string of 8-bit bytes. Bytes of 0x80 and above are never
// hex digits, and they enter a CRC as the values 0x80 to 0xFF.
#include <cstdint>
#include <string>

namespace DovraBase {

// Parameters of StringCRC16Params. A flag counts as set only when it is 1.
struct TCRC16Params {
    std::string Text;                 // the bytes that go into the CRC
    std::uint16_t InitialValue = 0;
    std::uint16_t Polynomial = 0x1021;  // carried only: the step is always 0x1021
    std::uint8_t ReflectResult = 0;
    std::uint8_t ReflectData = 0;
    std::uint16_t FinalXOR = 0;
};

// The 32-bit value of a hex text (upper or lower case, backslashes ignored;
// more than 8 digits keep the low 32 bits; empty gives 0). Throws
// platform::ConversionError "Exception Error => Invalid HexString '<TEXT>'
// => [DovraBase::StringHexToInt]" on a character that is no hex digit.
std::uint32_t StringHexToInt(const std::string& text);

// Upper-case hex of exactly `digits` characters: zero-padded on the left,
// the leftmost characters kept when longer; negative values are written as
// their 32-bit two's complement first.
std::string IntToHexFixed(int value, std::uint16_t digits);

// True when every character is a hex digit of either case (empty gives true).
bool IsHexString(const std::string& text);

// True for '0' to '9'.
bool IsDigit(char c);

// The value with its 32 bits in reverse order.
std::uint32_t ReverseBits32(std::uint32_t value);

// Bytewise CRC-16 with the polynomial 0x1021 worked most significant bit
// first; `polynomial` takes no part in the computation.
std::uint16_t CountCRC16(const std::uint8_t* data, std::uint32_t count, std::uint16_t initialValue,
                         std::uint16_t polynomial, std::uint8_t reflectResult, std::uint8_t reflectData,
                         std::uint16_t finalXOR);

// The CRC of the record's text as four upper-case hex digits.
std::string StringCRC16Params(TCRC16Params params);

// The device-frame CRC (init 0xFFFF, both reflections, final XOR 0xFFFF) of
// the text as four upper-case hex digits.
std::string StringCRC16(const std::string& text);

}  // namespace DovraBase
