#pragma once
// The reader of typed XML attributes with a default: a missing, malformed
// or out-of-range value gives the caller's default, or leaves its value
// untouched. The settings, workspaces, slave and route bodies and the
// network bodies read by comm/, app/, alarms/, tools/ and mainwindow/ use
// it. The drawing panel's objects, the map view's layout, the settings
// form, the main window's and the e-mail window's layout and the poller's
// lost-connection settings still call the node's own integer getter
// (TXMLNode::i32GetAttributeValue), which has no range check: a malformed
// value there reads as the default, a value out of range as whatever its
// 32 bits give.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>

#include "components/Xmlnode.h"
#include "core/DovraBase.h"
#include "core/ValueTypes.h"

// How the number in an attribute is read.
enum TXmlNumbers {
    // Decimal only: an optional sign, then digits, nothing else. For what
    // the station writes itself and a peer or a log hands back.
    xnStrict,
    // Besides that, as the node's own integer reading (TryXmlTextToInt32):
    // leading blanks, hex after "$", "x" or "0x", 32 bits taken as they are
    // (so "-1" is the largest unsigned value). For settings files, which
    // older editions wrote and people edit.
    xnLenient,
};

namespace xmlread_detail {

// The attribute's text; empty when node is null or has no such attribute.
inline std::string Text(const TXMLNode* node, const std::string& key)
{
    return node ? node->strGetAttributeValue(key, "") : std::string();
}

template <typename T>
bool ReadInteger(const std::string& text, TXmlNumbers form, T& value)
{
    if (DovraBase::TryStringToInt(text, value)) return true;
    std::int32_t read = 0;
    if (form != xnLenient || !TryXmlTextToInt32(text, read)) return false;
    value = static_cast<T>(read);
    return true;
}

}  // namespace xmlread_detail

// The attribute key of node as a T: an integer type; bool (an integer, any
// other than 0 is on); or a finite double. Nothing when node is null, the
// attribute is missing or its text is no T in that form.
template <typename T>
std::optional<T> XmlAttribute(const TXMLNode* node, const std::string& key, TXmlNumbers form = xnStrict)
{
    const std::string text = xmlread_detail::Text(node, key);
    if (text.empty()) return std::nullopt;
    if constexpr (std::same_as<T, bool>) {
        long long value = 0;
        if (!xmlread_detail::ReadInteger(text, form, value)) return std::nullopt;
        return value != 0;
    } else if constexpr (std::floating_point<T>) {
        try {
            const T value = static_cast<T>(DovraBase::StringToFloat(text));
            if (std::isfinite(value)) return value;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    } else {
        static_assert(std::integral<T>, "XmlAttribute reads integers, bool and double");
        T value{};
        if (!xmlread_detail::ReadInteger(text, form, value)) return std::nullopt;
        return value;
    }
}

// The attribute as a T, or defaultValue when XmlAttribute gives nothing.
template <typename T>
T XmlAttributeOr(const TXMLNode* node, const std::string& key, T defaultValue,
                 TXmlNumbers form = xnStrict)
{
    return XmlAttribute<T>(node, key, form).value_or(defaultValue);
}

// The same, and defaultValue also for a value outside [min, max].
template <typename T>
T XmlAttributeOr(const TXMLNode* node, const std::string& key, T defaultValue, std::type_identity_t<T> min,
                 std::type_identity_t<T> max, TXmlNumbers form = xnStrict)
{
    const std::optional<T> value = XmlAttribute<T>(node, key, form);
    return value && *value >= min && *value <= max ? *value : defaultValue;
}

// Reads the attribute into value: true when XmlAttribute gives a value
// (within [min, max] in the second form); else false, value untouched.
template <typename T>
bool ReadXmlAttribute(const TXMLNode* node, const std::string& key, T& value,
                      TXmlNumbers form = xnStrict)
{
    const std::optional<T> read = XmlAttribute<T>(node, key, form);
    if (!read) return false;
    value = *read;
    return true;
}

template <typename T>
bool ReadXmlAttribute(const TXMLNode* node, const std::string& key, T& value, std::type_identity_t<T> min,
                      std::type_identity_t<T> max, TXmlNumbers form = xnStrict)
{
    const std::optional<T> read = XmlAttribute<T>(node, key, form);
    if (!read || *read < min || *read > max) return false;
    value = *read;
    return true;
}

// A time of day ("H:MM:SS" and the shorter forms TTimeValue reads) into
// time; a missing or malformed text leaves time as it was.
inline bool ReadXmlAttribute(const TXMLNode* node, const std::string& key, TTimeValue& time)
{
    const std::string text = xmlread_detail::Text(node, key);
    if (text.empty()) return false;
    TTimeValue read = time;
    try {
        read.vSetFromString(text);
    } catch (const std::exception&) {
        return false;
    }
    time = read;
    return true;
}
