#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "components/Tcompressor.h"

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string Inflate(TCompressor& c, const std::string& data, std::int32_t* result,
                    std::size_t limit = TCompressor::NoLimit)
{
    TStreamString s;
    s.vAddString(data);
    *result = c.i32DecompressStreamString(s, limit);
    return s.strGetAsText();
}

}  // namespace

TEST(Compressor, EmptyInputGivesTheFixedEightBytesAndBack)
{
    TCompressor c;
    EXPECT_EQ(c.i32GetLevel(), 8);
    EXPECT_FALSE(c.strGetVersion().empty());
    EXPECT_NE(c.strGetVersion(), "1.0.4");

    TStreamString s;
    EXPECT_EQ(c.i32CompressStreamString(s), 0);
    EXPECT_EQ(s.strGetAsText(), Bytes({0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(c.i32DecompressStreamString(s), 0);
    EXPECT_EQ(s.u32GetSize(), 0u);
}

TEST(Compressor, TextRoundTripAndResultEvent)
{
    TCompressor c;
    std::vector<std::pair<std::string, int>> results;
    c.OnResult = [&](const std::string& m, std::int32_t r) { results.emplace_back(m, r); };
    const std::string packed = c.strCompressString("abc");
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed.substr(0, 2), Bytes({0x78, 0xDA}));
    std::int32_t r = 99;
    EXPECT_EQ(Inflate(c, packed, &r), "abc");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(results, (std::vector<std::pair<std::string, int>>{{"Ok!", 0}, {"Ok!", 0}}));
}

TEST(Compressor, DamagedInputGivesItsZlibCodeAndNoData)
{
    TCompressor c;
    const std::string packed = c.strCompressString(std::string(5000, 'q') + "tail");
    struct Case {
        std::string data;
        std::int32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"this is not zlib data", -3, "Data error!"},
        {packed.substr(0, packed.size() - 3), -5, "Buffer error!"},
        {"", -5, "Buffer error!"},
    };
    for (const auto& k : cases) {
        std::string message;
        c.OnResult = [&](const std::string& m, std::int32_t) { message = m; };
        std::int32_t r = 0;
        EXPECT_EQ(Inflate(c, k.data, &r), "");
        EXPECT_EQ(r, k.code);
        EXPECT_EQ(c.i32GetResult(), k.code);
        EXPECT_EQ(message, k.message);
    }
}

TEST(Compressor, LargeInputCrossesTheBuffersAndReportsProgress)
{
    // 200 KB of text that compresses but is not trivial.
    std::mt19937 gen(7);
    std::string input;
    while (input.size() < 200 * 1024) input += "word" + std::to_string(gen() % 1000) + ' ';
    TCompressor c;
    std::vector<float> progress;
    c.OnProgress = [&](float p) { progress.push_back(p); };
    TStreamString s;
    s.vAddString(input);
    ASSERT_EQ(c.i32CompressStreamString(s), 0);
    EXPECT_LT(s.u32GetSize(), input.size() / 2);
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.size(), 2u);
    for (float p : progress) EXPECT_LE(p, 100.0f);
    EXPECT_EQ(progress.back(), 100.0f);

    progress.clear();
    ASSERT_EQ(c.i32DecompressStreamString(s), 0);
    EXPECT_EQ(s.strGetAsText(), input);
    EXPECT_EQ(progress.back(), 100.0f);

    // Incompressible input of the same size round-trips as well.
    std::string noise(200 * 1024, '\0');
    for (auto& ch : noise) ch = static_cast<char>(gen());
    s.Clear();
    s.vAddString(noise);
    ASSERT_EQ(c.i32CompressStreamString(s), 0);
    ASSERT_EQ(c.i32DecompressStreamString(s), 0);
    EXPECT_EQ(s.strGetAsText(), noise);
}

TEST(Compressor, OutputLimitStopsACompressionBomb)
{
    TCompressor c;
    // 16 MB of zeros packs into about 16 KB.
    TMemoryStream bomb;
    bomb.SetSize(16u * 1024 * 1024);
    ASSERT_EQ(c.i32CompressStream(bomb), 0);
    ASSERT_LT(bomb.Size(), 64u * 1024);
    const std::string packed(reinterpret_cast<const char*>(bomb.Memory()), bomb.Size());

    std::int32_t r = 0;
    EXPECT_EQ(Inflate(c, packed, &r, 1024 * 1024), "");
    EXPECT_EQ(r, TCompressor::OutputLimitExceeded);
    EXPECT_EQ(TCompressor::strGetResultMessage(r), "Memory error!");

    // Output exactly at the limit passes.
    const std::string small = c.strCompressString(std::string(10000, 'z'));
    EXPECT_EQ(Inflate(c, small, &r, 10000), std::string(10000, 'z'));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Inflate(c, small, &r, 9999), "");
    EXPECT_EQ(r, TCompressor::OutputLimitExceeded);
}

TEST(Compressor, ResultMessages)
{
    const std::pair<int, const char*> table[] = {
        {0, "Ok!"},           {1, "Ok!"},           {2, "Preset dictionary is needed!"},
        {-1, "Num error!"},   {-2, "Stream error!"}, {-3, "Data error!"},
        {-4, "Memory error!"}, {-5, "Buffer error!"}, {-6, "Version error!"},
        {-7, "User abort!"},  {-8, "Unkown..."},    {3, "Unkown..."},
    };
    for (const auto& [code, text] : table) EXPECT_EQ(TCompressor::strGetResultMessage(code), text) << code;
}

// A compressor kept for many messages makes zlib's states at its first pass
// of each kind and resets them after: no allocation per message, and each
// message packs to the bytes a fresh compressor gives, also after a pass
// that failed.
TEST(Compressor, KeptForManyPassesAllocatesOnceAndPacksAsAFreshOne)
{
    std::mt19937 gen(11);
    std::vector<std::string> texts;
    for (std::size_t size : {0u, 1u, 300u, 45000u, 9000u, 120000u, 45000u}) {
        std::string t;
        while (t.size() < size) t += "<VALUE>" + std::to_string(gen() % 5000) + "</VALUE>\r\n";
        texts.push_back(t.substr(0, size));
    }
    TCompressor kept;
    std::uint32_t afterFirstRound = 0;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& text : texts) {
            const std::string packed = kept.strCompressString(text);
            TCompressor fresh;
            EXPECT_EQ(packed, fresh.strCompressString(text)) << text.size();
            EXPECT_EQ(kept.strDecompressString(packed), text);
            EXPECT_EQ(kept.strDecompressString("not zlib"), "");
            EXPECT_EQ(kept.i32GetResult(), -3);
        }
        if (round == 0) afterFirstRound = kept.u32GetAllocations();
    }
    EXPECT_GT(afterFirstRound, 0u);
    EXPECT_EQ(kept.u32GetAllocations(), afterFirstRound);
}
