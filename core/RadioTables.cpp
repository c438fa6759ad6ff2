#include "core/RadioTables.h"

#include <cstring>

#include "core/DovraBase.h"

static_assert(FrequencyDividerTableB[1].Frequency == 20 && FrequencyDividerTableB[1].Divider == 62835);
static_assert(FrequencyDividerTableB[2054].Frequency == 4991 &&
              FrequencyDividerTableB[2054].Divider == 276);
static_assert(FrequencyDividerTableB[2055].Frequency == 0xFFFFFFFFu);

namespace {

bool IsEndPair(const TFrequencyDividerPair& pair)
{
    return pair.Frequency == FrequencyDividerEndPair.Frequency &&
           pair.Divider == FrequencyDividerEndPair.Divider;
}

}  // namespace

std::uint32_t GetPairTableCount(std::span<const TFrequencyDividerPair> table)
{
    std::uint32_t count = 0;
    while (count < table.size() && !IsEndPair(table[count]))
        ++count;
    return count;
}

std::uint32_t GetPairTableIndex(std::span<const TFrequencyDividerPair> table, std::uint32_t divider)
{
    std::uint32_t index = 0;
    while (index < table.size() && !IsEndPair(table[index]) && table[index].Divider != divider)
        ++index;
    return index;
}

std::string GetRadioBandText(const TRadioBand& band)
{
    return std::string(band.Text, ::strnlen(band.Text, sizeof band.Text));
}

std::string GetFrequencyText(std::uint32_t frequency)
{
    std::string text = std::to_string(frequency / 100);
    if (text.size() > 3)
        text.insert(3, ".");
    return text;
}

std::uint32_t GetFrequencyFromText(const std::string& text)
{
    std::string digits = text;
    if (digits.size() >= 4)
        digits.erase(3, 1);
    digits += "00";
    std::uint32_t value = 0;
    return DovraBase::TryDigitsToInt(digits, value) ? value : 0;
}

namespace {

// Band (1-based) and channel (1-based) of a frequency; {0, 0} when no band
// holds it.
struct BandAndChannel {
    std::uint16_t Band = 0;
    std::uint16_t Channel = 0;
};

BandAndChannel FindChannel(std::uint32_t frequency)
{
    for (std::size_t b = 0; b < RadioBandTable.size(); ++b) {
        const TRadioBand& band = RadioBandTable[b];
        for (std::uint16_t c = 0; c < band.ChannelCount && c < std::size(band.Frequency); ++c) {
            if (band.Frequency[c] == frequency)
                return {static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(c + 1)};
        }
    }
    return {};
}

}  // namespace

std::uint16_t GetChannelOfFrequency(std::uint32_t frequency)
{
    return FindChannel(frequency).Channel;
}

std::uint16_t GetBandOfFrequency(std::uint32_t frequency)
{
    return FindChannel(frequency).Band;
}

std::string GetChannelText(std::uint32_t frequency)
{
    return std::to_string(GetChannelOfFrequency(frequency));
}

std::string GetChannelFrequencyText(std::uint32_t frequency)
{
    return GetChannelText(frequency) + " (" + GetFrequencyText(frequency) + " MHz)";
}
