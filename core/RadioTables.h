#pragma once
// Frequency tables of the counter outputs and the 868 MHz radio band table,
// with the functions that read them.
//
// A counter output's port value is a divider: the operator picks an output
// frequency from a table of {frequency, divider} pairs and the port receives
// the divider. Table A serves the first counter output (1 to 50 Hz), table B
// the second (20 to 4991 Hz).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct TFrequencyDividerPair {
    std::uint32_t Frequency;  // output frequency in Hz, shown to the operator
    std::uint32_t Divider;    // the value sent to the slave for that frequency
};

// A frequency table ends with this pair; its first pair is {0, 0}.
inline constexpr TFrequencyDividerPair FrequencyDividerEndPair{0xFFFFFFFFu, 0xFFFFFFFFu};

// Table A: 7 pairs, the divider is 50 / frequency.
inline constexpr std::array<TFrequencyDividerPair, 8> FrequencyDividerTableA{{
    {0, 0}, {1, 50}, {2, 25}, {5, 10}, {10, 5}, {25, 2}, {50, 1}, FrequencyDividerEndPair}};

namespace radiotables_detail {

inline constexpr std::uint32_t TableBBase = 1382375;
inline constexpr std::size_t TableBPairCount = 2055;

// Row 0 {0, 0}; row 1 {20 Hz, divider of 22 Hz}; then, for each frequency
// from 23 to 4991 Hz, a row when its divider (base / f) differs from the
// previous row's. Overrunning the table stops the compilation.
constexpr std::array<TFrequencyDividerPair, TableBPairCount + 1> MakeTableB()
{
    std::array<TFrequencyDividerPair, TableBPairCount + 1> table{};
    std::size_t count = 0;
    table[count++] = {0, 0};
    table[count++] = {20, TableBBase / 22};
    for (std::uint32_t f = 23; f <= 4991; ++f) {
        const std::uint32_t divider = TableBBase / f;
        if (divider != table[count - 1].Divider)
            table[count++] = {f, divider};
    }
    table.at(count) = FrequencyDividerEndPair;
    return table;
}

}  // namespace radiotables_detail

// Table B: 2055 pairs in rising frequency and falling divider.
inline constexpr std::array<TFrequencyDividerPair, 2056> FrequencyDividerTableB =
    radiotables_detail::MakeTableB();

// Number of pairs before the end pair (7 for table A, 2055 for table B).
std::uint32_t GetPairTableCount(std::span<const TFrequencyDividerPair> table);
// Index of the first pair whose divider equals the value; the count (the end
// pair's index) when none does.
std::uint32_t GetPairTableIndex(std::span<const TFrequencyDividerPair> table, std::uint32_t divider);

// ---------------------------------------------------------------------------
// Radio bands: eight bands numbered 1 to 8, channels 25 kHz apart.
struct TRadioBand {
    std::uint16_t ChannelCount;        // 0 to 32
    std::uint16_t SecondValue;         // 100 in a band with channels, else 0; unused
    char Text[64];                     // the band's text, NUL-terminated
    std::uint32_t Frequency[32];       // channel frequencies in Hz, channel 1 first; 0 beyond the count
};

inline constexpr std::size_t RadioBandCount = 8;
inline constexpr std::uint32_t RadioChannelSpacing = 25000;

namespace radiotables_detail {

template <std::size_t N>
constexpr TRadioBand MakeBand(std::uint16_t channels, const char (&text)[N], std::uint32_t first)
{
    static_assert(N <= 64);
    TRadioBand band{};
    band.ChannelCount = channels;
    band.SecondValue = channels > 0 ? 100 : 0;
    for (std::size_t i = 0; i < N; ++i)
        band.Text[i] = text[i];
    for (std::uint16_t c = 0; c < channels; ++c)
        band.Frequency[c] = first + c * RadioChannelSpacing;
    return band;
}

}  // namespace radiotables_detail

inline constexpr std::array<TRadioBand, RadioBandCount> RadioBandTable{{
    radiotables_detail::MakeBand(24, "868.0125 - 868.5875 MHz", 868012500),
    radiotables_detail::MakeBand(4, "868.6125 - 868.6875 MHz", 868612500),
    radiotables_detail::MakeBand(20, "868.7125 - 869.1875 MHz", 868712500),
    radiotables_detail::MakeBand(2, "869.2625 - 869.2875 MHz", 869262500),
    radiotables_detail::MakeBand(0, "Not available", 0),
    radiotables_detail::MakeBand(10, "869.4125 - 869.6375 MHz", 869412500),
    radiotables_detail::MakeBand(2, "869.6625 - 869.6875 MHz", 869662500),
    radiotables_detail::MakeBand(12, "869.7125 - 869.9875 MHz", 869712500),
}};

// The band's text, read up to its NUL.
std::string GetRadioBandText(const TRadioBand& band);

// Frequency in Hz as MHz text: the decimal digits of frequency / 100 with a
// "." before the fourth digit ("868.0125" for 868012500). A frequency below
// 100 Hz gives "0"; a text of three digits or fewer has no ".".
std::string GetFrequencyText(std::uint32_t frequency);
// MHz text back to Hz: the fourth character removed, "00" appended, read as
// a decimal number. Any text that does not give a decimal number that fits
// 32 bits gives 0 (modem answers reach this), as does the empty text.
std::uint32_t GetFrequencyFromText(const std::string& text);

// Channel number 1 to 32 within the band that holds the frequency; 0 when no
// band does.
std::uint16_t GetChannelOfFrequency(std::uint32_t frequency);
// Band number 1 to 8 of the frequency; 0 when no band holds it.
std::uint16_t GetBandOfFrequency(std::uint32_t frequency);
// Decimal text of the channel number ("0" when no band holds it).
std::string GetChannelText(std::uint32_t frequency);
// Channel text, " (", frequency text, " MHz)".
std::string GetChannelFrequencyText(std::uint32_t frequency);
