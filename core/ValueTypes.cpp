#include "core/ValueTypes.h"

#include <algorithm>
#include <limits>

#include "core/DovraBase.h"
#include "platform/Errors.h"

namespace {

// Two-digit field text: a "0" in front of values below 10.
std::string FieldText(std::uint32_t value)
{
    std::string text = std::to_string(value);
    if (value < 10)
        text.insert(0, "0");
    return text;
}

// A piece of a time text: one or more decimal digits that fit 32 bits.
bool ParseTimePiece(const std::string& piece, std::uint32_t& value)
{
    return DovraBase::TryDigitsToInt(piece, value);
}

// The text before the first ":" (all of it when there is none) and what
// follows that ":" (the whole text again when there is none).
void SplitAtColon(const std::string& text, std::string& piece, std::string& rest)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        piece = text;
        rest = text;
    } else {
        piece = text.substr(0, colon);
        rest = text.substr(colon + 1);
    }
}

std::uint32_t ClampTmField(int value, std::uint32_t maximum)
{
    if (value < 0)
        return 0;
    return std::min(static_cast<std::uint32_t>(value), maximum);
}

}  // namespace

std::uint32_t TTimeValue::u32GetSeconds() const
{
    const std::uint64_t total = static_cast<std::uint64_t>(Hours) * 3600 +
                                static_cast<std::uint64_t>(Minutes) * 60 + Seconds;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

std::string TTimeValue::strGetTimeString() const
{
    return FieldText(Hours) + ":" + FieldText(Minutes) + ":" + FieldText(Seconds);
}

void TTimeValue::vSetFromSeconds(std::uint32_t seconds)
{
    Hours = seconds / 3600;
    Minutes = (seconds / 60) % 60;
    Seconds = seconds % 60;
}

void TTimeValue::vSetFromString(const std::string& text)
{
    if (text.empty() || text == "0")
        return;
    // Hours: every character before the first ":" (none: 0 hours), or the
    // first character when there is no ":". Minutes: two characters when the
    // next ":" follows them, else one. Seconds: at most two characters after
    // that ":" (after the minutes' text when there is none).
    std::string hoursText, minutesText, afterHours, afterMinutes;
    SplitAtColon(text, hoursText, afterHours);
    if (text.find(':') == std::string::npos) hoursText = text.substr(0, 1);
    if (hoursText.empty()) hoursText = "0";
    const std::size_t minutesColon = afterHours.find(':');
    minutesText = afterHours.substr(0, minutesColon == 2 ? 2 : 1);
    afterMinutes = minutesColon == std::string::npos ? afterHours : afterHours.substr(minutesColon + 1);
    const std::string secondsText = afterMinutes.substr(0, 2);

    std::uint32_t hours = 0, minutes = 0, seconds = 0;
    if (!ParseTimePiece(hoursText, hours) || !ParseTimePiece(minutesText, minutes) ||
        !ParseTimePiece(secondsText, seconds)) {
        throw platform::ConversionError("'" + text + "' is not a valid time",
                                        "TTimeValue::vSetFromString");
    }
    Hours = hours;
    Minutes = minutes;
    Seconds = seconds;
}

void TTimeValue::vSetFromDateTime(const std::tm& localTime)
{
    Hours = ClampTmField(localTime.tm_hour, 23);
    Minutes = ClampTmField(localTime.tm_min, 59);
    Seconds = ClampTmField(localTime.tm_sec, 59);
}

void TTimeValue::vSetFromDateTime(std::time_t moment)
{
    std::tm local{};
    if (::localtime_r(&moment, &local) == nullptr)
        return;
    vSetFromDateTime(local);
}

void TTimeValue::vSetSeconds(std::uint32_t seconds)
{
    Seconds = std::min<std::uint32_t>(seconds, 59);
}

void TTimeValue::vSetMinutes(std::uint32_t minutes)
{
    Minutes = std::min<std::uint32_t>(minutes, 59);
}

void TTimeValue::vSetHours(std::uint32_t hours)
{
    Hours = std::min<std::uint32_t>(hours, 23);
}

void TTimeValue::vSetTime(TTimeValue other)
{
    Hours = other.Hours;
    Minutes = other.Minutes;
    Seconds = other.Seconds;
}

bool TTimeValue::operator>(TTimeValue other) const
{
    return u32GetSeconds() > other.u32GetSeconds();
}

bool TTimeValue::operator<(TTimeValue other) const
{
    return u32GetSeconds() < other.u32GetSeconds();
}

bool TTimeValue::operator<=(TTimeValue other) const
{
    return u32GetSeconds() <= other.u32GetSeconds();
}

platform::WindowColor TRGBColor::tdGetColor() const
{
    return static_cast<std::uint32_t>(Red) | static_cast<std::uint32_t>(Green) << 8 |
           static_cast<std::uint32_t>(Blue) << 16;
}

void TRGBColor::vSetColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t flag)
{
    Red = red;
    Green = green;
    Blue = blue;
    Flag = flag;
}

void TRGBColor::vSetFromColor(platform::WindowColor color)
{
    Red = static_cast<std::uint8_t>(color & 0xFF);
    Green = static_cast<std::uint8_t>((color >> 8) & 0xFF);
    Blue = static_cast<std::uint8_t>((color >> 16) & 0xFF);
    Flag = static_cast<std::uint8_t>((color >> 24) & 0xFF);
}

std::string BoolToString(bool value)
{
    return value ? "1" : "0";
}

std::string IntToString(std::int32_t value)
{
    return std::to_string(value);
}
