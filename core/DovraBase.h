#pragma once
// The DovraBase utility namespace: text and number functions, with the hex
// and CRC routines and the operator dialogs and control functions included,
// so that including this header gives the whole namespace.
//
// Texts are std::string of 8-bit bytes and are taken by value or const
// reference; no function keeps state.
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/DovraDialogs.h"
#include "core/DovraHex.h"
#include "platform/Random.h"

namespace DovraBase {

// Replaces the first occurrence of pattern by replacement, again and again,
// searching from the start each time, so text produced by a replacement is
// searched too ("aa" -> "a" turns "aaaa" into "a"). An empty pattern changes
// nothing. When the replacement itself contains the pattern, every occurrence
// of the original text is replaced once, left to right, and the inserted text
// is not searched again, so the function always ends.
std::string ReplaceAll(const std::string& pattern, const std::string& replacement,
                       const std::string& text);

// The value in plain fixed notation (never with an exponent), rounded to at
// most 9 significant digits and then written with exactly `decimals` digits
// after a "." (padded with "0"); with 0 decimals there is no separator.
// Digits beyond the 9 significant ones are written as "0". Not-a-number and
// infinities give "NAN", "INF" and "-INF".
std::string FloatToStrDecimals(double value, std::uint8_t decimals);

// Reads a decimal number. A text containing a capital "E" anywhere gives 0
// (a lower-case "e" is an exponent). Otherwise the whole text (blanks around
// it allowed) must be one number with "." as separator; when it is not, the
// first "," is read as "." (or, when there is none, the first "." as ","),
// and the text is tried once more. Throws platform::ConversionError when that
// fails too (an empty text included).
double StringToFloat(const std::string& text);

namespace detail {
// Sign and magnitude of a whole decimal text: an optional "+" or "-" (only
// when signAllowed), then one or more digits "0"-"9" and nothing else (no
// blanks). False for any other text and for a magnitude above 2^64 - 1.
bool ReadDecimalInteger(std::string_view text, bool signAllowed, bool& negative,
                        std::uint64_t& magnitude);

// The value of a whole decimal text in T, or false with result untouched.
template <typename T>
bool ReadInteger(std::string_view text, bool signAllowed, T& result)
{
    using Limits = std::numeric_limits<T>;
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ReadDecimalInteger(text, signAllowed, negative, magnitude)) return false;
    if (!negative || magnitude == 0) {
        if (magnitude > static_cast<std::uint64_t>(Limits::max())) return false;
        result = static_cast<T>(magnitude);
        return true;
    }
    if constexpr (std::is_unsigned_v<T>) {
        return false;
    } else {
        // The most negative value has one more than the largest positive.
        if (magnitude - 1 > static_cast<std::uint64_t>(Limits::max())) return false;
        result = static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
        return true;
    }
}
}  // namespace detail

template <typename T>
concept IntegerResult = std::integral<T> && !std::same_as<T, bool>;

// Reads a whole text as a decimal integer: an optional "+" or "-", then one
// or more decimal digits; nothing else, no blanks. True with the value in
// result when the text is such a number and the value fits T ("-0" is 0);
// false with result untouched otherwise.
template <IntegerResult T>
bool TryStringToInt(std::string_view text, T& result)
{
    return detail::ReadInteger(text, true, result);
}

// As TryStringToInt, but the text is digits only: no sign.
template <IntegerResult T>
bool TryDigitsToInt(std::string_view text, T& result)
{
    return detail::ReadInteger(text, false, result);
}

// Clears target and fills it with the parts of text cut at every separator:
// "a:b:" gives a, b; ":a" gives "", a; "a::b" gives a, "", b; "" gives none.
// An empty separator gives the whole text as one line.
void SplitString(const std::string& separator, const std::string& text,
                 std::vector<std::string>& target);

// The lines in order with the separator between each two (empty for no line).
std::string JoinStrings(const std::string& separator, const std::vector<std::string>& source);

// `length` upper-case hex digits, each drawn uniformly from source.
std::string RandomHexString(std::uint32_t length,
                            platform::RandomSource& source = platform::DefaultRandomSource());

// Writes each byte either as itself or as "\" and two upper-case hex digits:
// mode 0 keeps bytes below 0x80; 1 keeps 0x20 to 0x7F; 2 keeps "0"-"9",
// "A"-"Z", "a"-"z" and space, tab, line feed, vertical tab, form feed and
// carriage return; 3 keeps the bytes found in keep; 4 (and any other mode)
// escapes every byte.
std::string EscapeString(const std::string& text, std::int8_t mode,
                         const std::string& keep = std::string());

// Turns every "\" followed by two hex digits (either case) into the byte they
// give; every other byte, and a "\" without two hex digits behind it, stays.
std::string UnescapeString(const std::string& text);

// The program's directory, ending with "/".
std::string GetApplicationPath();

}  // namespace DovraBase
