#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <zlib.h>

#include "components/Protector.h"
#include "components/Tcompressor.h"
#include "core/DovraHex.h"
#include "platform/Errors.h"

#include "support/TestDirectory.h"

namespace {

// Every random byte is the same value.
class FixedSource : public platform::RandomSource {
public:
    explicit FixedSource(int value) : value_(value) {}
    int Next(int) override { return value_; }

private:
    int value_;
};

class ProtectorFiles : public ::testing::Test {
protected:
    std::string Path(const std::string& name = "file.dat") const { return tmp_.File(name); }
    static std::string Read(const std::string& path) { return testsupport::ReadFileBytes(path); }
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::filesystem::remove(path);  // a fresh file: truncating one may wait for the disk
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Sets the trailing CRC of a file image to match its content.
    static void FixCRC(std::string& image)
    {
        const std::uint16_t crc = DovraBase::CountCRC16(
            reinterpret_cast<const std::uint8_t*>(image.data()), static_cast<std::uint32_t>(image.size() - 2),
            0x1234, 0x1021, 1, 1, 0xEEEE);
        image[image.size() - 2] = static_cast<char>(crc >> 8);
        image[image.size() - 1] = static_cast<char>(crc & 0xFF);
    }
    testsupport::TestDirectory tmp_{"protector"};
    const std::filesystem::path& dir_ = tmp_.Path();
};

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty()) s += ' ';
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

}  // namespace

TEST_F(ProtectorFiles, GoldenFileByteForByte)
{
    FixedSource zero(0);
    TProtector p(&zero);
    p.Key = "K";
    p.SaveToFile(Path(), "A");
    const std::string image = Read(Path());
    EXPECT_EQ(Hex(image),
              "C1 02 00 00 00 01 00 00 01 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
              "00 0A E9 DD");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.HeaderRecord().data()), 48), image.substr(0, 48));
    EXPECT_FALSE(p.ValidKeyFile());

    p.LoadFromFile(Path());
    EXPECT_TRUE(p.ValidKeyFile());
    EXPECT_EQ(p.Data(), "A");
    EXPECT_EQ(p.LastError(), "");
}

TEST_F(ProtectorFiles, PairsHoldTheRandomByteThenPayloadXorKeyXorRandom)
{
    // A round trip cannot tell a wrong key stream or a random byte left out
    // of the scrambling: both sides would make the same mistake.
    struct Case {
        std::string key;
        int random;
    };
    const std::string text = "ABCDE";
    for (const Case& c : {Case{"KEY", 0x5A}, Case{"a key longer than the text", 0xC3}, Case{"k", 0x00}}) {
        FixedSource source(c.random);
        TProtector p(&source);
        p.Key = c.key;
        p.SaveToFile(Path(), text);
        const std::string image = Read(Path());
        ASSERT_EQ(image.size(), 2 * text.size() + 50) << c.key;
        for (std::size_t i = 0; i < text.size(); ++i) {
            EXPECT_EQ(static_cast<unsigned char>(image[48 + 2 * i]), c.random) << c.key << " " << i;
            EXPECT_EQ(static_cast<unsigned char>(image[48 + 2 * i + 1]),
                      static_cast<unsigned char>(text[i] ^ c.key[i % c.key.size()] ^ c.random))
                << c.key << " " << i;
        }
        p.LoadFromFile(Path());
        EXPECT_EQ(p.Data(), text) << c.key;
    }
}

TEST_F(ProtectorFiles, RoundTripsWithEveryOption)
{
    std::string binary;
    for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
    std::string large;
    while (large.size() < 300000) large += "<LINE>" + std::to_string(large.size()) + "</LINE>\r\n";
    const std::string texts[] = {"A", binary, large};
    const std::string keys[] = {"K", "a much longer key than the payload", std::string("\xF6\x00\xE5", 3)};
    for (bool useId : {false, true}) {
        for (bool compress : {false, true}) {
            for (std::size_t k = 0; k < std::size(keys); ++k) {
                const std::string& key = keys[k];
                {
                    const std::string& text = texts[k];
                    TProtector p;
                    p.Key = key;
                    p.FileID = "Some File ID";
                    p.UseFileID = useId;
                    p.CompressData = compress;
                    p.SaveToFile(Path(), text);
                    const std::string image = Read(Path());
                    const std::uint32_t n = static_cast<unsigned char>(image[8]) |
                                            (static_cast<unsigned char>(image[9]) << 8) |
                                            (static_cast<unsigned char>(image[10]) << 16);
                    EXPECT_EQ(image.size(), 2u * n + 50);
                    EXPECT_EQ(image[12], compress ? 1 : 0);
                    if (!compress) {
                        EXPECT_EQ(n, text.size() + (useId ? 14 : 0));
                    }
                    p.LoadFromFile(Path());
                    EXPECT_TRUE(p.ValidKeyFile()) << useId << compress << p.LastError();
                    EXPECT_TRUE(p.Data() == text) << useId << compress << " size " << text.size();
                }
            }
        }
    }
}

TEST_F(ProtectorFiles, SameTextTwiceGivesDifferentFilesWithTheSameData)
{
    TProtector p;
    p.Key = "key";
    p.SaveToFile(Path("1"), "same text");
    p.SaveToFile(Path("2"), "same text");
    EXPECT_NE(Read(Path("1")), Read(Path("2")));
    p.LoadFromFile(Path("1"));
    EXPECT_EQ(p.Data(), "same text");
    p.LoadFromFile(Path("2"));
    EXPECT_EQ(p.Data(), "same text");
}

TEST_F(ProtectorFiles, AnyChangedByteFailsTheCRC)
{
    TProtector p;
    p.Key = "key";
    p.FileID = "ID";
    p.UseFileID = true;
    p.CompressData = true;
    p.SaveToFile(Path(), "payload text");
    const std::string good = Read(Path());
    for (std::size_t i = 0; i < good.size(); ++i) {
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string bad = good;
            bad[i] = static_cast<char>(static_cast<unsigned char>(bad[i]) ^ flip);
            Write(Path(), bad);
            p.LoadFromFile(Path());
            EXPECT_FALSE(p.ValidKeyFile()) << i;
            EXPECT_EQ(p.Data(), "");
            // A byte of the length field changes the size check first.
            EXPECT_EQ(p.LastError(), i >= 8 && i < 12 ? "Invalid file size!" : "Invalid CRC!") << i;
        }
    }
    // The first two header values are not examined: changed with a matching CRC, the file loads.
    std::string changed = good;
    changed[0] = 0x55;
    changed[5] = 0x77;
    FixCRC(changed);
    Write(Path(), changed);
    p.LoadFromFile(Path());
    EXPECT_TRUE(p.ValidKeyFile());
    EXPECT_EQ(p.Data(), "payload text");
}

TEST_F(ProtectorFiles, BadSizesAreRefusedWithoutReadingPastTheFile)
{
    TProtector p;
    p.Key = "K";
    p.SaveToFile(Path(), "AB");
    const std::string good = Read(Path());

    std::string crafted(100, '\0');
    crafted[8] = 0x19;
    crafted[11] = static_cast<char>(0x80);  // payload length 0x80000019: 2N + 50 wraps in 32 bits to 100
    FixCRC(crafted);
    const std::string cases[] = {
        "",
        std::string(50, '\0'),
        good.substr(0, good.size() - 1),
        good + "x",
        crafted,
    };
    for (const auto& image : cases) {
        Write(Path(), image);
        p.LoadFromFile(Path());
        EXPECT_FALSE(p.ValidKeyFile()) << image.size();
        EXPECT_EQ(p.LastError(), "Invalid file size!") << image.size();
        EXPECT_EQ(p.Data(), "");
    }
    p.LoadFromFile(Path("missing"));
    EXPECT_FALSE(p.ValidKeyFile());
}

TEST_F(ProtectorFiles, WrongKeysAndFileIdentifiers)
{
    TProtector p;
    p.Key = "right";
    p.CompressData = true;
    p.SaveToFile(Path("c"), "compressed text");
    p.CompressData = false;
    p.SaveToFile(Path("u"), "plain text");

    p.Key = "wrong";
    p.LoadFromFile(Path("c"));
    EXPECT_FALSE(p.ValidKeyFile());
    EXPECT_EQ(p.LastError(), "Invalid compression data!");
    EXPECT_EQ(p.Data(), "");
    p.LoadFromFile(Path("u"));
    EXPECT_TRUE(p.ValidKeyFile()) << "a wrong key is not recognised without compression or identifier";
    EXPECT_NE(p.Data(), "plain text");
    EXPECT_EQ(p.Data().size(), 10u);

    p.Key = "right";
    p.UseFileID = true;
    p.FileID = "ID";
    p.SaveToFile(Path("id"), "A");
    p.LoadFromFile(Path("id"));
    EXPECT_TRUE(p.ValidKeyFile());
    EXPECT_EQ(p.Data(), "A");
    p.FileID = "XY";
    p.LoadFromFile(Path("id"));
    EXPECT_FALSE(p.ValidKeyFile());
    EXPECT_EQ(p.Data(), "ID\r\nA");
    // An identifier longer than the data, and an empty one (which removes two bytes).
    p.FileID = "ID\r\nA and more";
    p.LoadFromFile(Path("id"));
    EXPECT_FALSE(p.ValidKeyFile());
    p.FileID = "";
    p.LoadFromFile(Path("id"));
    EXPECT_TRUE(p.ValidKeyFile());
    EXPECT_EQ(p.Data(), "\r\nA");
    p.FileID = "ID\r\nA";
    p.LoadFromFile(Path("id"));
    EXPECT_TRUE(p.ValidKeyFile());
    EXPECT_EQ(p.Data(), "") << "removing the identifier line stops at the end of the data";
}

TEST_F(ProtectorFiles, EmptyPayloadsAndEmptyKeys)
{
    TProtector p;
    p.Key = "K";
    p.SaveToFile(Path("empty"), "");
    EXPECT_EQ(Read(Path("empty")).size(), 50u);
    p.LoadFromFile(Path("empty"));
    EXPECT_EQ(p.LastError(), "Invalid file size!");

    p.CompressData = true;
    p.SaveToFile(Path("emptyz"), "");
    EXPECT_EQ(Read(Path("emptyz")).size(), 66u);
    p.LoadFromFile(Path("emptyz"));
    EXPECT_EQ(p.LastError(), "Invalid compression data!");

    // A key is needed on both sides; the old file stays when a save is refused.
    p.SaveToFile(Path("keep"), "old");
    const std::string old = Read(Path("keep"));
    p.Key = "";
    EXPECT_THROW(p.SaveToFile(Path("keep"), "new"), platform::FileError);
    EXPECT_EQ(Read(Path("keep")), old);
    p.LoadFromFile(Path("keep"));
    EXPECT_FALSE(p.ValidKeyFile());
    EXPECT_EQ(p.Data(), "");
}

TEST_F(ProtectorFiles, FailedLoadEmptiesDataAndSavesReplaceFilesWhole)
{
    TProtector p;
    p.Key = "K";
    p.SaveToFile(Path(), "first");
    p.LoadFromFile(Path());
    ASSERT_EQ(p.Data(), "first");
    Write(Path(), "garbage");
    p.LoadFromFile(Path());
    EXPECT_EQ(p.Data(), "");
    EXPECT_FALSE(p.ValidKeyFile());

    p.SaveToFile(Path(), "second");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary left";
    std::filesystem::create_directories(Path("sub/dir"));
    EXPECT_THROW(p.SaveToFile(Path("sub"), "x"), platform::FileError);
    EXPECT_THROW(p.SaveToFile(Path("missing/dir/file"), "x"), platform::FileError);
    p.LoadFromFile(Path());
    EXPECT_EQ(p.Data(), "second");
}

// A loader that is cleared, or whose next load fails, lets go of the
// storage of the text it held, not only of the text.
TEST_F(ProtectorFiles, ClearAndAFailedLoadLetGoOfTheText)
{
    TProtector p;
    p.Key = "K";
    p.CompressData = true;
    const std::string big(1 << 20, 'x');
    p.SaveToFile(Path(), big);
    for (const bool failLoad : {false, true}) {
        SCOPED_TRACE(failLoad ? "failed load" : "clear");
        p.LoadFromFile(Path());
        ASSERT_EQ(p.Data().size(), big.size());
        if (failLoad)
            p.LoadFromFile(Path("missing"));
        else
            p.Clear();
        EXPECT_EQ(p.Data(), "");
        EXPECT_LT(p.Data().capacity(), 64u);
    }
}

TEST_F(ProtectorFiles, InflationIsBounded)
{
    // A sealed payload that inflates beyond the container's limit (a few
    // hundred kilobytes that expand to more than 64 MB) is refused as damaged.
    const std::string zeros(TProtector::MaxInflatedSize + 1, '\0');
    uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
    std::string packed(packedSize, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                        reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uLong>(zeros.size()), 1),
              Z_OK);
    packed.resize(packedSize);

    // The file image by hand: header, pairs with random byte 0, CRC.
    const std::string key = "K";
    std::string image(48, '\0');
    image[0] = static_cast<char>(0xC1);
    image[1] = 0x02;
    image[5] = 0x01;
    for (int i = 0; i < 4; ++i) image[8 + i] = static_cast<char>((packed.size() >> (8 * i)) & 0xFF);
    image[12] = 1;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        image.push_back('\0');
        image.push_back(static_cast<char>(packed[i] ^ key[i % key.size()]));
    }
    image += "cc";
    FixCRC(image);
    Write(Path(), image);

    TProtector p;
    p.Key = key;
    p.LoadFromFile(Path());
    EXPECT_FALSE(p.ValidKeyFile());
    EXPECT_EQ(p.LastError(), "Invalid compression data!");

    // The same construction below the limit loads: the image is right.
    TCompressor c;
    const std::string small = c.strCompressString("fits");
    std::string ok(image.substr(0, 48));
    for (int i = 0; i < 4; ++i) ok[8 + i] = static_cast<char>((small.size() >> (8 * i)) & 0xFF);
    for (std::size_t i = 0; i < small.size(); ++i) {
        ok.push_back('\0');
        ok.push_back(static_cast<char>(small[i] ^ key[i % key.size()]));
    }
    ok += "cc";
    FixCRC(ok);
    Write(Path(), ok);
    p.LoadFromFile(Path());
    EXPECT_TRUE(p.ValidKeyFile());
    EXPECT_EQ(p.Data(), "fits");
}
