#include "components/Commporttools.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr std::uint32_t kBaudRates[] = {1200,  2400,  4800,   9600,   14400,  19200,
                                        38400, 56000, 57600, 115200, 128000, 256000};
constexpr std::uint32_t kBaudRateCount = sizeof(kBaudRates) / sizeof(kBaudRates[0]);

// A setting of an enumeration whose codes run from 0 to last: the value when
// it is one of them, else the first code.
template <typename E>
E CodeUpTo(std::uint32_t value, E last)
{
    return value <= static_cast<std::uint32_t>(last) ? static_cast<E>(value) : E{};
}

}  // namespace

std::uint32_t u32BaudRateToValue(std::uint8_t value)
{
    return value < kBaudRateCount ? kBaudRates[value] : 9600;
}

TdBaudRate tdValueToBaudRate(std::uint32_t value)
{
    for (std::uint32_t i = 0; i < kBaudRateCount; ++i) {
        if (kBaudRates[i] == value) return static_cast<TdBaudRate>(i);
    }
    if (value < kBaudRateCount) return static_cast<TdBaudRate>(value);
    return br9600;
}

std::string strGetBaudRateText(std::uint8_t value)
{
    return std::to_string(u32BaudRateToValue(value));
}

std::uint32_t u32ByteSizeToValue(std::uint8_t value)
{
    return value <= bs8 ? 4u + value : 8u;
}

TdByteSize tdValueToByteSize(std::uint32_t value)
{
    return (value >= 4 && value <= 8) ? static_cast<TdByteSize>(value - 4) : bs8;
}

std::uint32_t u32StopBitsToValue(std::uint8_t value)
{
    return CodeUpTo(value, sbTwo);
}

TdStopBits tdValueToStopBits(std::uint32_t value)
{
    return CodeUpTo(value, sbTwo);
}

std::uint32_t u32ParityBitsToValue(std::uint8_t value)
{
    return CodeUpTo(value, pbSpace);
}

TdParityBits tdValueToParityBits(std::uint32_t value)
{
    return CodeUpTo(value, pbSpace);
}

std::uint32_t u32FlowControlToValue(std::uint8_t value)
{
    return CodeUpTo(value, fcSoftware);
}

TdFlowControl tdValueToFlowControl(std::uint32_t value)
{
    return CodeUpTo(value, fcSoftware);
}

std::uint32_t u32DTRControlToValue(std::uint8_t value)
{
    return CodeUpTo(value, dtrHandshake);
}

TdDTRControl tdValueToDTRControl(std::uint32_t value)
{
    return CodeUpTo(value, dtrHandshake);
}

std::uint32_t u32RTSControlToValue(std::uint8_t value)
{
    return CodeUpTo(value, rtsToggle);
}

TdRTSControl tdValueToRTSControl(std::uint32_t value)
{
    return CodeUpTo(value, rtsToggle);
}

std::uint32_t u32ComPortToNumber(std::uint8_t value)
{
    return value <= cpCOM16 ? value + 1u : 1u;
}

TdComPort tdNumberToComPort(std::uint32_t number)
{
    return (number >= 1 && number <= 16) ? static_cast<TdComPort>(number - 1) : cpCOM01;
}

std::string strGetComPortName(std::uint8_t value)
{
    return "COM" + std::to_string(u32ComPortToNumber(value));
}

std::uint32_t u32GetCommEventMask(TdCommEventSet events)
{
    struct Entry {
        TdCommEvent event;
        std::uint32_t mask;
    };
    static constexpr Entry kMasks[] = {
        {ceRxChar, 0x0001}, {ceRxFlag, 0x0002}, {ceTxEmpty, 0x0004}, {ceCTS, 0x0008},
        {ceDSR, 0x0010},    {ceRLSD, 0x0020},   {ceBreak, 0x0040},   {ceERR, 0x0080},
        {ceRing, 0x0100},   {ceRx80Full, 0x0400},
    };
    std::uint32_t mask = 0;
    for (const Entry& e : kMasks) {
        if (events.Contains(e.event)) mask |= e.mask;
    }
    return mask;
}

std::string strGetLastErrorText()
{
    const int code = errno;
    char buffer[256] = {};
    // The GNU variant returns a pointer to the text (maybe a static one).
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return text ? std::string(text) : std::string();
}
