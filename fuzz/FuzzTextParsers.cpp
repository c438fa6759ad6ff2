// The text-to-number readers used by every file and dialog: the time of day,
// decimal numbers and strict integers. Any text gives a value or the
// conversion error, never a fault; what is written reads back.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/DovraBase.h"
#include "core/ValueTypes.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::TInput input(data, size);
    const std::uint8_t which = input.Byte() % 3;
    const std::string text = input.Rest();

    switch (which) {
    case 0: {
        TTimeValue time;
        try {
            time.vSetFromString(text);
        } catch (const platform::ConversionError&) {
            return 0;
        }
        const std::uint32_t seconds = time.u32GetSeconds();
        TTimeValue again;
        again.vSetFromSeconds(seconds);
        again.vSetFromString(again.strGetTimeString());
        // A time read from its own text keeps its seconds (a text of "0"
        // would leave the value unchanged, which is the same zero).
        if (seconds != 0)
            fuzz::Check(again.u32GetSeconds() == seconds, "a time reads back from its text", text);
        break;
    }
    case 1: {
        double value = 0;
        try {
            value = DovraBase::StringToFloat(text);
        } catch (const platform::ConversionError&) {
            return 0;
        }
        const std::string written = DovraBase::FloatToStrDecimals(value, 3);
        if (std::isfinite(value) && std::fabs(value) < 1e9) {
            const double back = DovraBase::StringToFloat(written);
            fuzz::Check(std::fabs(back - value) <= 0.0005 + std::fabs(value) * 1e-8,
                        "a number reads back from its text", written);
        }
        break;
    }
    default: {
        std::int64_t signedValue = 0;
        if (DovraBase::TryStringToInt(text, signedValue))
            fuzz::Check(std::to_string(signedValue) == text || text[0] == '+' || text[0] == '0' ||
                            (text.size() > 1 && text[0] == '-' && text[1] == '0'),
                        "an integer reads as written", text);
        std::uint32_t digits = 0;
        if (DovraBase::TryDigitsToInt(text, digits))
            fuzz::Check(!text.empty() && text[0] != '-' && text[0] != '+', "digits carry no sign", text);
        break;
    }
    }
    return 0;
}
