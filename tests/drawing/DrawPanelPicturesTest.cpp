#include <gtest/gtest.h>

#include <QPainter>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/AboutPicture.h"
#include "components/DrawPanel.h"
#include "components/DrawPanelPictures.h"
#include "platform/Errors.h"
#include "support/TestDirectory.h"
#include "Printers.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

void PutU16(std::string& b, unsigned v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string& b, unsigned v)
{
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}

// A 40-byte bitmap header.
std::string InfoHeader(int width, int height, int bits, unsigned colours)
{
    std::string b;
    PutU32(b, 40);
    PutU32(b, static_cast<unsigned>(width));
    PutU32(b, static_cast<unsigned>(height));
    PutU16(b, 1);
    PutU16(b, static_cast<unsigned>(bits));
    PutU32(b, 0);
    PutU32(b, 0);
    PutU32(b, 0);
    PutU32(b, 0);
    PutU32(b, colours);
    PutU32(b, 0);
    return b;
}

// A 3 x 2 picture of 8 bits per pixel with a four-colour table; rows
// bottom-up, each padded to 4 bytes.
std::string PalettedBitmap()
{
    std::string dib = InfoHeader(3, 2, 8, 4);
    for (unsigned entry : {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u}) PutU32(dib, entry);  // bytes B G R 0
    dib += std::string("\x01\x02\x03\x00", 4);  // bottom row: blue, green, red
    dib += std::string("\x00\x03\x00\x00", 4);  // top row: black, red, black
    std::string file = "BM";
    PutU32(file, static_cast<unsigned>(14 + dib.size()));
    PutU32(file, 0);
    PutU32(file, 14 + 40 + 16);
    return file + dib;
}

// A bitmap file of a 40-byte header with the given compression, the bytes
// after it (colour table or bit-field masks) and the pixel data.
std::string BitmapFile(int width, int height, int bits, unsigned compression, const std::string& table,
                       const std::string& pixels)
{
    std::string dib = InfoHeader(width, height, bits, bits <= 8 ? static_cast<unsigned>(table.size() / 4) : 0);
    dib[16] = static_cast<char>(compression);
    std::string file = "BM";
    PutU32(file, static_cast<unsigned>(14 + dib.size() + table.size() + pixels.size()));
    PutU32(file, 0);
    PutU32(file, static_cast<unsigned>(14 + dib.size() + table.size()));
    return file + dib + table + pixels;
}

std::string FourColours()
{
    std::string table;
    for (unsigned entry : {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u}) PutU32(table, entry);  // black, blue, green, red
    return table;
}

// The 3 x 2 picture of PalettedBitmap (bottom row blue, green, red; top row
// black, red, black) in the variants the bitmap format has.
std::string RunLength8()
{
    return BitmapFile(3, 2, 8, 1, FourColours(),
                      std::string("\x01\x01\x01\x02\x01\x03\x00\x00"   // runs of one, end of line
                                  "\x00\x03\x00\x03\x00\x00"           // absolute run of three, padded
                                  "\x00\x01",                             // end of bitmap
                                  16));
}

std::string RunLength4()
{
    return BitmapFile(3, 2, 4, 2, FourColours(),
                      std::string("\x02\x12\x01\x30\x00\x00"  // blue, green; red; end of line
                                  "\x03\x03\x00\x01",          // black, red, black alternating; end
                                  10));
}

std::string SixteenBits()
{
    // 5 bits a channel: red 0x7C00, green 0x03E0, blue 0x001F; rows of 6 bytes padded to 8.
    return BitmapFile(3, 2, 16, 0, "",
                      std::string("\x1F\x00\xE0\x03\x00\x7C\x00\x00"
                                  "\x00\x00\x00\x7C\x00\x00\x00\x00",
                                  16));
}

std::string BitFields565()
{
    std::string masks;
    for (unsigned mask : {0xF800u, 0x07E0u, 0x001Fu}) PutU32(masks, mask);
    return BitmapFile(3, 2, 16, 3, masks,
                      std::string("\x1F\x00\xE0\x07\x00\xF8\x00\x00"
                                  "\x00\x00\x00\xF8\x00\x00\x00\x00",
                                  16));
}

std::string BitFieldsRgbx()
{
    // Red in the highest byte: read as plain blue-green-red it would come out wrong.
    std::string masks;
    for (unsigned mask : {0xFF000000u, 0x00FF0000u, 0x0000FF00u}) PutU32(masks, mask);
    std::string pixels;
    for (unsigned pixel : {0x0000FF00u, 0x00FF0000u, 0xFF000000u, 0x00000000u, 0xFF000000u, 0x00000000u})
        PutU32(pixels, pixel);
    return BitmapFile(3, 2, 32, 3, masks, pixels);
}

struct VariantCase {
    const char* name;
    std::string (*bytes)();
};

class BitmapVariants : public testing::TestWithParam<VariantCase> {};

TEST_P(BitmapVariants, DecodeToTheSamePicture)
{
    const QImage image = DecodeBitmap(GetParam().bytes());
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    auto near = [](QColor got, QColor expected) {
        return std::abs(got.red() - expected.red()) <= 8 && std::abs(got.green() - expected.green()) <= 8 &&
               std::abs(got.blue() - expected.blue()) <= 8;
    };
    const struct {
        int x, y;
        QColor colour;
    } pixels[] = {{0, 1, QColor(0, 0, 255)}, {1, 1, QColor(0, 255, 0)}, {2, 1, QColor(255, 0, 0)},
                  {0, 0, QColor(0, 0, 0)},   {1, 0, QColor(255, 0, 0)}, {2, 0, QColor(0, 0, 0)}};
    for (const auto& p : pixels)
        EXPECT_TRUE(near(image.pixelColor(p.x, p.y), p.colour))
            << p.x << "," << p.y << ": " << image.pixelColor(p.x, p.y).name().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapVariants,
                         testing::Values(VariantCase{"Paletted", &PalettedBitmap}, VariantCase{"RunLength8", &RunLength8},
                                         VariantCase{"RunLength4", &RunLength4},
                                         VariantCase{"SixteenBits", &SixteenBits},
                                         VariantCase{"BitFields565", &BitFields565},
                                         VariantCase{"BitFieldsRgbx", &BitFieldsRgbx}),
                         [](const testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.name); });

TEST(BitmapFiles, WrittenBitmapReadsBackPixelForPixel)
{
    QImage image(7, 3, QImage::Format_RGB32);  // 21 bytes a row: padded to 24
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) image.setPixelColor(x, y, QColor(x * 30, y * 80, 200 - x * 20));
    const std::string bytes = EncodeBitmap(image);
    EXPECT_EQ(bytes.size(), 54u + 3 * 24);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    const QImage back = DecodeBitmap(bytes);
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(back.pixelColor(x, y), image.pixelColor(x, y)) << x << "," << y;
}

TEST(BitmapFiles, PalettedBitmapTakesItsColoursFromTheTable)
{
    const QImage image = DecodeBitmap(PalettedBitmap());
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixelColor(0, 1), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(2, 1), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
}

struct BadPictureCase {
    const char* name;
    std::string bytes;
};
void PrintTo(const BadPictureCase& c, std::ostream* os) { *os << c.name; }

class BadBitmaps : public testing::TestWithParam<BadPictureCase> {};

TEST_P(BadBitmaps, GiveANullImage) { EXPECT_TRUE(DecodeBitmap(GetParam().bytes).isNull()); }

std::string Truncated() { return PalettedBitmap().substr(0, 60); }
std::string Huge()
{
    std::string file = PalettedBitmap();
    std::string header = InfoHeader(100000, 100000, 24, 0);
    return file.replace(14, 40, header);
}
// A run-length bitmap whose header claims more than the bounds allow.
std::string HugeRunLength()
{
    std::string file = RunLength8();
    std::string header = InfoHeader(16384, 16384, 8, 4);
    header[16] = 1;
    return file.replace(14, 40, header);
}
// Plain rows that the file does not hold in full.
std::string RowsMissing()
{
    std::string file = PalettedBitmap();
    return file.substr(0, file.size() - 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBitmaps,
                         testing::Values(BadPictureCase{"Empty", ""}, BadPictureCase{"NotABitmap", "GIF89a......"},
                                         BadPictureCase{"Truncated", Truncated()}, BadPictureCase{"Huge", Huge()},
                                         BadPictureCase{"HugeRunLength", HugeRunLength()},
                                         BadPictureCase{"RowsMissing", RowsMissing()}),
                         [](const testing::TestParamInfo<BadPictureCase>& info) { return std::string(info.param.name); });

// An icon file of one entry.
std::string IconOf(const std::string& dib, unsigned bits)
{
    std::string file;
    PutU16(file, 0);
    PutU16(file, 1);
    PutU16(file, 1);
    file += std::string("\x02\x02\x00\x00", 4);
    PutU16(file, 1);
    PutU16(file, bits);
    PutU32(file, static_cast<unsigned>(dib.size()));
    PutU32(file, 22);
    return file + dib;
}

// Its AND mask: the bottom row opaque, the top row's left pixel transparent.
const std::string kIconMask("\x00\x00\x00\x00\x80\x00\x00\x00", 8);

// An icon file of one 2 x 2 picture, 8 bits per pixel with a full colour
// table, whose AND mask makes the top-left pixel transparent.
std::string IconFile()
{
    std::string dib = InfoHeader(2, 4, 8, 0);  // twice the height: colours, then mask
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned colours[5] = {0x000000u, 0x0000FFu, 0x00FF00u, 0xFF0000u, 0xFFFFFFu};
        PutU32(dib, i < 5 ? colours[i] : 0);
    }
    dib += std::string("\x03\x02\x00\x00", 4);  // bottom row: red, green (+2 padding)
    dib += std::string("\x01\x04\x00\x00", 4);  // top row: blue, white
    return IconOf(dib + kIconMask, 8);
}

// The same picture at 24 bits per pixel.
std::string TrueColourIconFile()
{
    std::string dib = InfoHeader(2, 4, 24, 0);
    dib += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // bottom row: red, green (+2 padding)
    dib += std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);  // top row: blue, white
    return IconOf(dib + kIconMask, 24);
}

TEST(IconFiles, BitmapEntryDecodesWithItsMaskAsTransparency)
{
    const QImage image = DecodeIcon(IconFile());
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(0, 1), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 255, 0));
    EXPECT_TRUE(DecodeIcon(IconFile().substr(0, 30)).isNull());
    EXPECT_TRUE(DecodeIcon(std::string("\0\0\1\0\xFF\xFF", 6)).isNull());  // entries the file lacks

    const QImage trueColour = DecodeIcon(TrueColourIconFile());
    ASSERT_EQ(trueColour.size(), QSize(2, 2));
    EXPECT_EQ(trueColour.pixelColor(1, 0), QColor(255, 255, 255));
    EXPECT_EQ(trueColour.pixelColor(0, 1), QColor(255, 0, 0));
}

TEST(IconFiles, AnEntryClaimingTooLargeAPictureIsSkipped)
{
    std::string file = IconFile();
    std::string huge = InfoHeader(100000, 200000, 8, 0);
    file.replace(22, 40, huge);
    EXPECT_TRUE(DecodeIcon(file).isNull());
}

// ---------------------------------------------------------------- background pictures

struct ExtensionCase {
    const char* name;
    const char* file;
};
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class RefusedExtensions : public testing::TestWithParam<ExtensionCase> {};

TEST_P(RefusedExtensions, FailWithTheUnknownExtensionErrorAndKeepTheBackground)
{
    testsupport::TestDirectory dir("drawpanel");
    const std::string file = dir.File(GetParam().file);
    WriteFile(file, "whatever");
    TDrawPanel panel;
    panel.LoadBackgroundImage([&] {
        const std::string bmp = dir.File("ok.bmp");
        WriteFile(bmp, PalettedBitmap());
        return bmp;
    }());
    try {
        panel.LoadBackgroundImage(file);
        FAIL() << "loaded";
    } catch (const platform::LibraryError& e) {
        const std::string name = GetParam().file;
        const std::string extension = name.find('.') == std::string::npos ? "" : name.substr(name.rfind('.') + 1);
        EXPECT_EQ(std::string(e.what()), "Unknown picture file extension (." + extension + ")");
    }
    EXPECT_TRUE(panel.UseBackgroundImage());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedExtensions,
                         testing::Values(ExtensionCase{"WindowsMetafile", "plan.wmf"},
                                         ExtensionCase{"EnhancedMetafile", "plan.EMF"},
                                         ExtensionCase{"Png", "plan.png"}, ExtensionCase{"NoExtension", "plan"}),
                         [](const testing::TestParamInfo<ExtensionCase>& info) { return std::string(info.param.name); });

struct LoadCase {
    const char* name;
    const char* file;
    std::string (*bytes)();
    QSize size;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadedPictures : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadedPictures, LoadByTheirExtensionAndLieUnderTheScene)
{
    testsupport::TestDirectory dir("drawpanel");
    const std::string file = dir.File(GetParam().file);
    WriteFile(file, GetParam().bytes());
    TDrawPanel panel;
    panel.LoadBackgroundImage(file);
    EXPECT_TRUE(panel.UseBackgroundImage());
    panel.Paint();
    const QImage expected = LoadPictureFile(file);
    ASSERT_FALSE(expected.isNull());
    if (GetParam().size.isValid()) {
        EXPECT_EQ(expected.size(), GetParam().size);
    }
    const int x = expected.width() - 1;
    const int y = expected.height() - 1;
    if (qAlpha(expected.pixel(x, y)) == 255) {
        EXPECT_EQ(panel.BackPlane().pixel(x, y), expected.pixel(x, y));
    }
    panel.ClearBackgroundImage();
    panel.Paint();
    EXPECT_FALSE(panel.UseBackgroundImage());
    EXPECT_EQ(panel.BackPlane().pixelColor(x, y), QColor(255, 255, 255));
}

std::string AboutJpeg()
{
    return std::string(reinterpret_cast<const char*>(kAboutPicture), kAboutPictureSize);
}

// The picture with the revision of its JFIF header made 2.01, which
// decoders only warn about.
std::string JfifRevision2()
{
    std::string jpeg = AboutJpeg();
    const std::size_t jfif = jpeg.find(std::string("JFIF\0", 5));
    EXPECT_EQ(jfif, 6u);
    if (jfif != std::string::npos) {
        jpeg[jfif + 5] = 2;
        jpeg[jfif + 6] = 1;
    }
    return jpeg;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadedPictures,
                         testing::Values(LoadCase{"Bitmap", "site.BMP", &PalettedBitmap, {3, 2}},
                                         LoadCase{"RunLengthBitmap", "site.bmp", &RunLength4, {3, 2}},
                                         LoadCase{"BitFieldBitmap", "site.bmp", &BitFieldsRgbx, {3, 2}},
                                         LoadCase{"Icon", "site.ico", &IconFile, {2, 2}},
                                         LoadCase{"Jpeg", "site.jpg", &AboutJpeg, QSize()},
                                         LoadCase{"JfifRevision2", "site.jpeg", &JfifRevision2, QSize()}),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(BackgroundPicture, FailedLoadRaisesAndKeepsThePictureShown)
{
    testsupport::TestDirectory dir("drawpanel");
    WriteFile(dir.File("good.bmp"), PalettedBitmap());
    WriteFile(dir.File("bad.bmp"), Truncated());
    WriteFile(dir.File("bad.jpg"), AboutJpeg().substr(0, 200));
    TDrawPanel panel;
    EXPECT_THROW(panel.LoadBackgroundImage(dir.File("good.bmp.missing.bmp")), platform::FileError);
    EXPECT_FALSE(panel.UseBackgroundImage());
    panel.LoadBackgroundImage(dir.File("good.bmp"));
    EXPECT_THROW(panel.LoadBackgroundImage(dir.File("bad.bmp")), platform::LibraryError);
    EXPECT_THROW(panel.LoadBackgroundImage(dir.File("bad.jpg")), platform::LibraryError);
    panel.Paint();
    EXPECT_EQ(panel.BackPlane().pixelColor(1, 0), QColor(255, 0, 0));  // still the good picture
}

}  // namespace
