#include <gtest/gtest.h>

#include <QPainter>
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
std::string Compressed()
{
    std::string file = PalettedBitmap();
    file[14 + 16] = 1;  // run-length coded
    return file;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBitmaps,
                         testing::Values(BadPictureCase{"Empty", ""}, BadPictureCase{"NotABitmap", "GIF89a......"},
                                         BadPictureCase{"Truncated", Truncated()}, BadPictureCase{"Huge", Huge()},
                                         BadPictureCase{"Compressed", Compressed()}),
                         [](const testing::TestParamInfo<BadPictureCase>& info) { return std::string(info.param.name); });

// An icon file of one 2 x 2 picture, 24 bits per pixel, with its AND mask
// making the top-left pixel transparent.
std::string IconFile()
{
    std::string dib = InfoHeader(2, 4, 24, 0);  // twice the height: colours, then mask
    dib += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // bottom row: red, green (+2 padding)
    dib += std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8);  // top row: blue, white
    dib += std::string("\x00\x00\x00\x00", 4);                  // mask, bottom row: opaque
    dib += std::string("\x80\x00\x00\x00", 4);                  // mask, top row: left pixel transparent
    std::string file;
    PutU16(file, 0);
    PutU16(file, 1);
    PutU16(file, 1);
    file += std::string("\x02\x02\x00\x00", 4);
    PutU16(file, 1);
    PutU16(file, 24);
    PutU32(file, static_cast<unsigned>(dib.size()));
    PutU32(file, 22);
    return file + dib;
}

TEST(IconFiles, BitmapEntryDecodesWithItsMaskAsTransparency)
{
    const QImage image = DecodeIcon(IconFile());
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixelColor(1, 0), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(0, 1), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 255, 0));
    EXPECT_TRUE(DecodeIcon(IconFile().substr(0, 30)).isNull());
    EXPECT_TRUE(DecodeIcon(std::string("\0\0\1\0\xFF\xFF", 6)).isNull());  // entries the file lacks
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

INSTANTIATE_TEST_SUITE_P(Cases, LoadedPictures,
                         testing::Values(LoadCase{"Bitmap", "site.BMP", &PalettedBitmap, {3, 2}},
                                         LoadCase{"Icon", "site.ico", &IconFile, {2, 2}},
                                         LoadCase{"Jpeg", "site.jpg", &AboutJpeg, QSize()}),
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
