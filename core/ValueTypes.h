#pragma once
// Small value types kept and passed by value: the time value of update,
// lost-connection, alarm-action and safe-mode times, the colour record of
// list views, maps and slave frames, and two text conversions.
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/WindowColors.h"

// A time of day (or a duration: the hours are not limited to 23 except by
// vSetHours). 00:00:00 when made.
class TTimeValue {
public:
    std::uint32_t Hours = 0;
    std::uint32_t Minutes = 0;
    std::uint32_t Seconds = 0;

    TTimeValue() = default;

    // Hours x 3600 + minutes x 60 + seconds (at most 0xFFFFFFFF).
    std::uint32_t u32GetSeconds() const;
    // "hh:mm:ss": each field in decimal with a "0" in front when below 10,
    // so 100 hours give three hour digits.
    std::string strGetTimeString() const;

    // Hours = seconds / 3600 (no wrap at 24), then minutes and seconds.
    void vSetFromSeconds(std::uint32_t seconds);

    // Reads "h:mm:ss" and its variants: the hours are all characters before
    // the first ":", the minutes all characters up to the next ":", the
    // seconds the first two characters after that. A piece without a ":"
    // behind it runs to the end of the text, so "5" gives 5:05:05. Nothing
    // is clamped. The empty text and "0" leave the value unchanged.
    // A piece that is not a decimal number (a sign included) raises
    // platform::ConversionError, and the value then stays unchanged.
    void vSetFromString(const std::string& text);

    // The time of day of a broken-down local time (seconds above 59, as in a
    // leap second, count as 59; negative fields as 0).
    void vSetFromDateTime(const std::tm& localTime);
    // The local time of day of a moment.
    void vSetFromDateTime(std::time_t moment);

    void vSetSeconds(std::uint32_t seconds);  // clamped to 59
    void vSetMinutes(std::uint32_t minutes);  // clamped to 59
    void vSetHours(std::uint32_t hours);      // clamped to 23
    // Copies hours, minutes and seconds as they are, without clamping.
    void vSetTime(TTimeValue other);

    // Comparisons of u32GetSeconds. There is deliberately no == and no >=.
    bool operator>(TTimeValue other) const;
    bool operator<(TTimeValue other) const;
    bool operator<=(TTimeValue other) const;
};

// A colour with the high byte of a window colour value carried beside it.
// A window colour value holds red in bits 0-7, green in 8-15, blue in 16-23
// and the flag byte in 24-31.
class TRGBColor {
public:
    std::uint8_t Flag = 0;  // high byte of the window colour value; never part of the colour
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;

    TRGBColor() = default;

    // Red + green x 256 + blue x 65536; the flag byte is left out.
    platform::WindowColor tdGetColor() const;
    void vSetColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t flag);
    void vSetFromColor(platform::WindowColor color);
};

// "1" for true, "0" for false (the flag values of the XML files).
std::string BoolToString(bool value);
// Signed decimal text.
std::string IntToString(std::int32_t value);
