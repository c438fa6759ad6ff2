#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "core/RadioTables.h"

namespace {

TEST(RadioTablesTest, PairTableCounts)
{
    EXPECT_EQ(GetPairTableCount(FrequencyDividerTableA), 7u);
    EXPECT_EQ(GetPairTableCount(FrequencyDividerTableB), 2055u);
    // A table cut short of its end pair is counted only as far as it goes.
    EXPECT_EQ(GetPairTableCount(std::span(FrequencyDividerTableA).first(3)), 3u);
    EXPECT_EQ(GetPairTableCount({}), 0u);
}

TEST(RadioTablesTest, TableARows)
{
    const std::vector<TFrequencyDividerPair> expected = {
        {0, 0}, {1, 50}, {2, 25}, {5, 10}, {10, 5}, {25, 2}, {50, 1}, {0xFFFFFFFF, 0xFFFFFFFF}};
    ASSERT_EQ(FrequencyDividerTableA.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(FrequencyDividerTableA[i].Frequency, expected[i].Frequency) << i;
        EXPECT_EQ(FrequencyDividerTableA[i].Divider, expected[i].Divider) << i;
    }
}

TEST(RadioTablesTest, TableBTellingRows)
{
    struct Row {
        std::size_t index;
        std::uint32_t frequency;
        std::uint32_t divider;
    };
    const std::vector<Row> rows = {
        {0, 0, 0},           {1, 20, 62835},      {2, 23, 60103},     {3, 24, 57598},
        {4, 25, 55295},      {5, 26, 53168},      {100, 121, 11424},  {1000, 1021, 1353},
        {1130, 1151, 1201},  {1131, 1152, 1199},  {1179, 1200, 1151}, {1180, 1202, 1150},
        {2052, 4955, 278},   {2053, 4973, 277},   {2054, 4991, 276},
        {2055, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FrequencyDividerTableB[r.index].Frequency, r.frequency) << "row " << r.index;
        EXPECT_EQ(FrequencyDividerTableB[r.index].Divider, r.divider) << "row " << r.index;
    }
}

TEST(RadioTablesTest, TableBRisesInFrequencyAndFallsInDivider)
{
    for (std::size_t i = 2; i < 2055; ++i) {
        const TFrequencyDividerPair& before = FrequencyDividerTableB[i - 1];
        const TFrequencyDividerPair& row = FrequencyDividerTableB[i];
        ASSERT_GT(row.Frequency, before.Frequency) << i;
        ASSERT_LT(row.Divider, before.Divider) << i;
        ASSERT_LE(row.Divider, 0xFFFFu) << i;
        ASSERT_EQ(row.Divider, 1382375u / row.Frequency) << i;
        // Each row holds the smallest frequency that gives its divider.
        ASSERT_NE(1382375u / (row.Frequency - 1), row.Divider) << i;
    }
}

TEST(RadioTablesTest, PairTableIndexOfDividers)
{
    struct Case {
        const char* table;
        std::span<const TFrequencyDividerPair> pairs;
        std::uint32_t divider;
        std::uint32_t index;
    };
    const std::vector<Case> cases = {
        {"A", FrequencyDividerTableA, 50, 1},    {"A", FrequencyDividerTableA, 1, 6},
        {"A", FrequencyDividerTableA, 0, 0},     {"A", FrequencyDividerTableA, 3, 7},
        {"A", FrequencyDividerTableA, 0xFFFFFFFF, 7},
        {"B", FrequencyDividerTableB, 62835, 1}, {"B", FrequencyDividerTableB, 276, 2054},
        {"B", FrequencyDividerTableB, 1200, 2055}, {"B", FrequencyDividerTableB, 1353, 1000},
        {"B", FrequencyDividerTableB, 0xFFFFFFFF, 2055},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPairTableIndex(c.pairs, c.divider), c.index) << c.table << " " << c.divider;
}

TEST(RadioTablesTest, BandTableLayout)
{
    struct Band {
        std::uint16_t channels;
        std::uint16_t second;
        const char* text;
        std::uint32_t first;
        std::uint32_t last;
    };
    const std::vector<Band> bands = {
        {24, 100, "868.0125 - 868.5875 MHz", 868012500, 868587500},
        {4, 100, "868.6125 - 868.6875 MHz", 868612500, 868687500},
        {20, 100, "868.7125 - 869.1875 MHz", 868712500, 869187500},
        {2, 100, "869.2625 - 869.2875 MHz", 869262500, 869287500},
        {0, 0, "Not available", 0, 0},
        {10, 100, "869.4125 - 869.6375 MHz", 869412500, 869637500},
        {2, 100, "869.6625 - 869.6875 MHz", 869662500, 869687500},
        {12, 100, "869.7125 - 869.9875 MHz", 869712500, 869987500},
    };
    ASSERT_EQ(RadioBandTable.size(), bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const TRadioBand& band = RadioBandTable[b];
        EXPECT_EQ(band.ChannelCount, bands[b].channels) << b;
        EXPECT_EQ(band.SecondValue, bands[b].second) << b;
        EXPECT_EQ(GetRadioBandText(band), bands[b].text) << b;
        for (std::size_t c = band.ChannelCount; c < 32; ++c)
            EXPECT_EQ(band.Frequency[c], 0u) << b << "/" << c;
        if (band.ChannelCount == 0)
            continue;
        EXPECT_EQ(band.Frequency[0], bands[b].first) << b;
        EXPECT_EQ(band.Frequency[band.ChannelCount - 1], bands[b].last) << b;
        // The band text names its first and last channel.
        EXPECT_EQ(GetFrequencyText(bands[b].first) + " - " + GetFrequencyText(bands[b].last) + " MHz",
                  bands[b].text);
    }
}

// Every real channel goes through its text and back, and its band and
// channel numbers are its place in the table.
TEST(RadioTablesTest, AllChannelsRoundTrip)
{
    std::set<std::uint32_t> seen;
    for (std::size_t b = 0; b < RadioBandTable.size(); ++b) {
        const TRadioBand& band = RadioBandTable[b];
        for (std::size_t c = 0; c < band.ChannelCount; ++c) {
            const std::uint32_t f = band.Frequency[c];
            EXPECT_TRUE(seen.insert(f).second) << f << " occurs twice";
            const std::string text = GetFrequencyText(f);
            EXPECT_EQ(text.size(), 8u) << text;
            EXPECT_EQ(text[3], '.') << text;
            EXPECT_EQ(GetFrequencyFromText(text), f) << text;
            EXPECT_EQ(GetBandOfFrequency(f), b + 1) << f;
            EXPECT_EQ(GetChannelOfFrequency(f), c + 1) << f;
            EXPECT_EQ(GetChannelText(f), std::to_string(c + 1));
            EXPECT_EQ(GetChannelFrequencyText(f), std::to_string(c + 1) + " (" + text + " MHz)");
        }
    }
    EXPECT_EQ(seen.size(), 74u);
}

TEST(RadioTablesTest, ChannelLookups)
{
    EXPECT_EQ(GetChannelOfFrequency(868012500), 1);
    EXPECT_EQ(GetChannelOfFrequency(868587500), 24);
    EXPECT_EQ(GetChannelOfFrequency(869987500), 12);
    EXPECT_EQ(GetChannelOfFrequency(868000000), 0);
    EXPECT_EQ(GetBandOfFrequency(868000000), 0);
    EXPECT_EQ(GetBandOfFrequency(869412500), 6);
    EXPECT_EQ(GetBandOfFrequency(868612500), 2);
    // Between the channels of a band, and the unused entries of band 5.
    EXPECT_EQ(GetBandOfFrequency(868025000), 0);
    EXPECT_EQ(GetBandOfFrequency(0), 0);
    EXPECT_EQ(GetChannelFrequencyText(869712500), "1 (869.7125 MHz)");
    EXPECT_EQ(GetChannelFrequencyText(868000000), "0 (868.0000 MHz)");
}

TEST(RadioTablesTest, FrequencyTextOfAnyValue)
{
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {868012500, "868.0125"}, {869987500, "869.9875"}, {868000000, "868.0000"},
        {0, "0"},                {99, "0"},               {100, "1"},
        {123456, "123.4"},       {12345, "123"},          {4294967295u, "429.49672"},
    };
    for (const auto& [frequency, text] : cases)
        EXPECT_EQ(GetFrequencyText(frequency), text) << frequency;
}

// Modem answers reach the reading: nothing in them may raise.
TEST(RadioTablesTest, FrequencyFromAnyText)
{
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"869.9875", 869987500}, {"868.0125", 868012500}, {"", 0},
        {"8", 800},              {"868", 86800},          {"868.", 86800},
        {"86x.0125", 0},         {"868.01a5", 0},         {"868.0125\r", 0},
        {"-868.0125", 0},        {" 868.0125", 0},        {"429.49672", 4294967200u},
        {"429.49673", 0},        {"99999999999999999999", 0},
        {std::string("868.01\0" "25", 9), 0},
    };
    for (const auto& [text, frequency] : cases)
        EXPECT_EQ(GetFrequencyFromText(text), frequency) << "'" << text << "'";
}

}  // namespace
