#include "core/DovraBase.h"

#include <QDebug>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/OperatorDialogs.h"
#include "platform/LogCategories.h"

namespace DovraBase {

namespace {
const char kHexDigits[] = "0123456789ABCDEF";

// The decimal separator of every number text the station writes and reads.
// It is always "." whatever the locale, so files written under one locale
// read back under any other.
constexpr char kDecimalSeparator = '.';
}  // namespace

// ---------------------------------------------------------------------------
// ReplaceAll

std::string ReplaceAll(const std::string& pattern, const std::string& replacement,
                       const std::string& text)
{
    if (pattern.empty()) return text;

    if (replacement.find(pattern) != std::string::npos) {
        // Searching the inserted text again would never end: one pass.
        std::string out;
        std::size_t pos = 0;
        for (std::size_t found; (found = text.find(pattern, pos)) != std::string::npos;
             pos = found + pattern.size()) {
            out.append(text, pos, found - pos);
            out += replacement;
        }
        out.append(text, pos, std::string::npos);
        return out;
    }

    // Restarting the search at the start after every replacement finds the
    // occurrence that ends first. So the bytes are moved one by one to the
    // output, and whenever the output ends with the pattern, the pattern is
    // taken off and the replacement put in front of the bytes still to come;
    // this is the same result in linear time.
    //
    // A replacement that does not contain the pattern can still build new
    // occurrences with the text around it; the number of replacements is
    // bounded so that no such pair of texts runs away. Real texts stay far
    // below the bound: each replacement of theirs consumes an occurrence of
    // the original text or shortens it.
    const std::size_t maxReplacements = 4 * (text.size() + 1024);
    std::size_t replacements = 0;
    std::string out;
    out.reserve(text.size());
    std::string pending(text.rbegin(), text.rend());  // bytes still to come, last first
    const std::string reversedReplacement(replacement.rbegin(), replacement.rend());
    while (!pending.empty()) {
        out.push_back(pending.back());
        pending.pop_back();
        if (out.size() >= pattern.size() &&
            out.compare(out.size() - pattern.size(), pattern.size(), pattern) == 0) {
            if (++replacements > maxReplacements) break;
            out.resize(out.size() - pattern.size());
            pending += reversedReplacement;
        }
    }
    out.append(pending.rbegin(), pending.rend());
    return out;
}

// ---------------------------------------------------------------------------
// Float texts

std::string FloatToStrDecimals(double value, std::uint8_t decimals)
{
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

    // The magnitude written with enough places after the point that the one
    // rounding below decides: printf's own rounding lies 30 places further.
    const int places = decimals + 30;
    const double magnitude = std::fabs(value);
    const int size = std::snprintf(nullptr, 0, "%.*f", places, magnitude);
    std::string text(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", places, magnitude);
    text.resize(text.size() - 1);

    const std::size_t point = text.find('.');
    std::string digits = text.substr(0, point) + text.substr(point + 1);
    std::size_t integerDigits = point;

    // Keep at most 9 significant digits and at most `decimals` places; the
    // first dropped digit rounds half away from zero.
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    if (firstSignificant != std::string::npos) {
        std::size_t keep = std::min(firstSignificant + 9, integerDigits + decimals);
        bool carry = keep < digits.size() && digits[keep] >= '5';
        for (std::size_t i = keep; i < digits.size(); ++i) digits[i] = '0';
        for (std::size_t i = keep; carry && i > 0; --i) {
            if (digits[i - 1] == '9') {
                digits[i - 1] = '0';
            } else {
                ++digits[i - 1];
                carry = false;
            }
        }
        if (carry) {
            digits.insert(digits.begin(), '1');
            ++integerDigits;
        }
    }

    std::string integerPart = digits.substr(0, integerDigits);
    const std::size_t firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? "0" : integerPart.substr(firstNonZero);
    const std::string fraction = digits.substr(integerDigits, decimals);

    std::string result;
    const bool isZero =
        integerPart == "0" && fraction.find_first_not_of('0') == std::string::npos;
    if (std::signbit(value) && !isZero) result += '-';
    result += integerPart;
    if (decimals > 0) {
        result += kDecimalSeparator;
        result += fraction;
    }
    return result;
}

namespace {

// Strict decimal reading: blanks around, an optional sign, digits with an
// optional separator, an optional exponent with "e"; nothing else.
bool ReadDecimal(const std::string& text, char separator, double& value)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;

    std::string plain;
    std::size_t i = begin;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') plain += '-';
        ++i;
    }
    std::size_t mantissaDigits = 0;
    bool separatorSeen = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++mantissaDigits;
            plain += c;
        } else if (c == separator && !separatorSeen) {
            separatorSeen = true;
            plain += '.';
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) return false;
    if (i < end && text[i] == 'e') {
        plain += 'e';
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) plain += text[i++];
        std::size_t exponentDigits = 0;
        for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i, ++exponentDigits) plain += text[i];
        if (exponentDigits == 0) return false;
    }
    if (i != end) return false;

    double parsed = 0;
    const auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
    if (ec != std::errc() || ptr != plain.data() + plain.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

}  // namespace

double StringToFloat(const std::string& text)
{
    if (text.find('E') != std::string::npos) return 0.0;

    double value = 0;
    if (ReadDecimal(text, kDecimalSeparator, value)) return value;

    // One more try with the other separator: "1,5" reads as 1.5, and a
    // point-separated text as it would under a comma locale.
    std::string other = text;
    if (const auto comma = other.find(','); comma != std::string::npos) {
        other[comma] = '.';
        if (ReadDecimal(other, '.', value)) return value;
    } else if (const auto dot = other.find('.'); dot != std::string::npos) {
        other[dot] = ',';
        if (ReadDecimal(other, ',', value)) return value;
    }
    throw platform::ConversionError("'" + text + "' is not a valid floating point value",
                                    "DovraBase::StringToFloat");
}

// ---------------------------------------------------------------------------
// Integers

namespace detail {

bool ReadDecimalInteger(std::string_view text, bool signAllowed, bool& negative,
                        std::uint64_t& magnitude)
{
    std::size_t i = 0;
    negative = false;
    if (signAllowed && !text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return false;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return false;
        value = value * 10 + digit;
    }
    magnitude = value;
    return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Lists of texts

void SplitString(const std::string& separator, const std::string& text,
                 std::vector<std::string>& target)
{
    target.clear();
    if (text.empty()) return;
    if (separator.empty()) {
        target.push_back(text);
        return;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.size() - pos == separator.size() &&
            text.compare(pos, separator.size(), separator) == 0)
            break;  // a separator at the very end adds no empty part
        const std::size_t found = text.find(separator, pos);
        if (found == std::string::npos) {
            target.push_back(text.substr(pos));
            break;
        }
        target.push_back(text.substr(pos, found - pos));
        pos = found + separator.size();
    }
}

std::string JoinStrings(const std::string& separator, const std::vector<std::string>& source)
{
    std::string result;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (i > 0) result += separator;
        result += source[i];
    }
    return result;
}

// ---------------------------------------------------------------------------
// Random names

std::string RandomHexString(std::uint32_t length, platform::RandomSource& source)
{
    std::string result;
    result.reserve(length);
    for (std::uint32_t i = 0; i < length; ++i)
        result += kHexDigits[static_cast<unsigned>(source.Next(16)) % 16u];
    return result;
}

// ---------------------------------------------------------------------------
// Escapes

std::string EscapeString(const std::string& text, std::int8_t mode, const std::string& keep)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        bool copy = false;
        switch (mode) {
        case 0: copy = code < 0x80; break;
        case 1: copy = code >= 0x20 && code <= 0x7F; break;
        case 2:
            copy = (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
                   (code >= 'a' && code <= 'z') || code == ' ' || code == '\t' || code == '\n' ||
                   code == '\v' || code == '\f' || code == '\r';
            break;
        case 3: copy = keep.find(c) != std::string::npos; break;
        default: copy = false; break;
        }
        if (copy) {
            result += c;
        } else {
            result += '\\';
            result += kHexDigits[code >> 4];
            result += kHexDigits[code & 0x0F];
        }
    }
    return result;
}

std::string UnescapeString(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\\' && i + 2 < text.size()) {
            const std::string code = text.substr(i + 1, 2);
            if (IsHexString(code)) {
                result += static_cast<char>(static_cast<unsigned char>(StringHexToInt(code)));
                i += 3;
                continue;
            }
        }
        result += text[i];
        ++i;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Program directory

std::string GetApplicationPath()
{
    std::string path = platform::ProgramDirectory();
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// ---------------------------------------------------------------------------
// Dialogs. A failure while a dialog is shown never reaches the caller; a
// question then answers No.

namespace {
void DialogFailed() { qWarning() << "dialog not shown:" << platform::CurrentExceptionText().c_str(); }
}  // namespace

void ShowErrorMessage(const std::string& text)
{
    try {
        platform::Dialogs().ShowError(text);
    } catch (...) {
        DialogFailed();
    }
}

void ShowInformationMessage(const std::string& text)
{
    try {
        platform::Dialogs().ShowInformation(text);
    } catch (...) {
        DialogFailed();
    }
}

void ShowWarningMessage(const std::string& text)
{
    try {
        platform::Dialogs().ShowWarning(text);
    } catch (...) {
        DialogFailed();
    }
}

bool ShowYesNoQuestion(const std::string& text, bool warning)
{
    try {
        return platform::Dialogs().AskYesNo(text, warning);
    } catch (...) {
        DialogFailed();
        return false;
    }
}

bool ShowInputQuery(const std::string& caption, std::string& value) { return ShowInputQuery(caption, "Input", value); }

bool ShowInputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    try {
        std::string entered = value;
        if (!platform::Dialogs().InputBox(caption, prompt, entered)) return false;
        value = entered;
        return true;
    } catch (...) {
        DialogFailed();
        return false;
    }
}

}  // namespace DovraBase
