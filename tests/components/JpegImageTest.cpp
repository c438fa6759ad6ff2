#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "components/JpegImage.h"
#include "support/TestDirectory.h"

namespace {

// The sample picture: four upright stripes, red, green, blue and white.
const QColor kStripes[4] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 40, 210),
                            QColor(255, 255, 255)};

QColor StripeColour(int x, int width) { return kStripes[x * 4 / width]; }

enum class Colours { Rgb, Gray, Cmyk, Ycck };

// Encodes the sample picture with libjpeg's own compressor, so the tests
// need no image plugin.
std::string EncodeStripes(int width, int height, Colours colours, bool progressive = false)
{
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = colours == Colours::Rgb ? 3 : colours == Colours::Gray ? 1 : 4;
    cinfo.in_color_space =
        colours == Colours::Rgb ? JCS_RGB : colours == Colours::Gray ? JCS_GRAYSCALE : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // Four-channel pictures carry the Adobe marker; YCCK is stored as such.
    if (colours == Colours::Ycck) jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width * cinfo.input_components));
    for (int x = 0; x < width; ++x) {
        const QColor c = StripeColour(x, width);
        JSAMPLE* p = &row[static_cast<std::size_t>(x * cinfo.input_components)];
        if (colours == Colours::Gray) {
            p[0] = static_cast<JSAMPLE>(qGray(c.rgb()));
        } else if (colours == Colours::Rgb) {
            p[0] = static_cast<JSAMPLE>(c.red());
            p[1] = static_cast<JSAMPLE>(c.green());
            p[2] = static_cast<JSAMPLE>(c.blue());
        } else {
            // Inks stored inverted, as Adobe's pictures hold them: cyan ink
            // 255 - red is stored as red; no black ink is stored as 255.
            p[0] = static_cast<JSAMPLE>(c.red());
            p[1] = static_cast<JSAMPLE>(c.green());
            p[2] = static_cast<JSAMPLE>(c.blue());
            p[3] = 255;
        }
    }
    JSAMPROW rows[1] = {row.data()};
    for (int y = 0; y < height; ++y) jpeg_write_scanlines(&cinfo, rows, 1);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// The picture with the size in its frame header replaced (the scan data
// stays that of the real size).
std::string WithHeaderSize(std::string jpeg, int width, int height)
{
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height & 0xFF);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width & 0xFF);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

bool Near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// ---------------------------------------------------------------------------

struct GoodCase {
    const char* name;
    int width, height;
    Colours colours;
    bool progressive;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class JpegDecodes : public ::testing::TestWithParam<GoodCase> {};

TEST_P(JpegDecodes, ToTheRightSizeAndColours)
{
    const GoodCase& c = GetParam();
    const QImage image = DecodeJpeg(EncodeStripes(c.width, c.height, c.colours, c.progressive));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.size(), QSize(c.width, c.height));
    for (int stripe = 0; stripe < 4; ++stripe) {
        SCOPED_TRACE(stripe);
        QColor expected = kStripes[stripe];
        if (c.colours == Colours::Gray) {
            const int level = qGray(expected.rgb());
            expected = QColor(level, level, level);
        }
        const int x = (2 * stripe + 1) * c.width / 8;  // the stripe's middle
        const QColor got = image.pixelColor(x, c.height / 2);
        EXPECT_TRUE(Near(got, expected, 24)) << got.name().toStdString() << " for "
                                             << expected.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegDecodes,
                         ::testing::Values(GoodCase{"Colour", 64, 48, Colours::Rgb, false},
                                           GoodCase{"Progressive", 64, 48, Colours::Rgb, true},
                                           GoodCase{"Grayscale", 64, 48, Colours::Gray, false},
                                           GoodCase{"Cmyk", 64, 48, Colours::Cmyk, false},
                                           GoodCase{"Ycck", 64, 48, Colours::Ycck, false},
                                           GoodCase{"OddSize", 37, 5, Colours::Rgb, false},
                                           GoodCase{"WidestAllowed", 16384, 8, Colours::Rgb, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

struct BadCase {
    const char* name;
    std::function<std::string()> bytes;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class JpegRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(JpegRefuses, WithANullImage)
{
    EXPECT_TRUE(DecodeJpeg(GetParam().bytes()).isNull());
}

std::string Sample() { return EncodeStripes(64, 48, Colours::Rgb); }

// A place in the middle of the sample's scan data (between its start-of-scan
// marker and its end).
std::size_t MidScan(const std::string& jpeg)
{
    const std::size_t sos = jpeg.find("\xFF\xDA");
    EXPECT_NE(sos, std::string::npos);
    return sos + (jpeg.size() - sos) / 2;
}

INSTANTIATE_TEST_SUITE_P(
    Data, JpegRefuses,
    ::testing::Values(
        BadCase{"Empty", [] { return std::string(); }},
        BadCase{"Garbage", [] { return std::string("this is not a picture at all, just text"); }},
        BadCase{"StartMarkerOnly", [] { return std::string("\xFF\xD8", 2); }},
        BadCase{"CutInTheHeader", [] { return Sample().substr(0, 100); }},
        BadCase{"CutInTheScan", [] { const std::string s = Sample(); return s.substr(0, MidScan(s)); }},
        BadCase{"ScanEndsEarly",
                [] {
                    std::string s = Sample();
                    for (std::size_t i = MidScan(s); i < s.size() - 2; ++i) s[i] = '\xFF';
                    return s;
                }},
        BadCase{"WiderThanTheBound", [] { return EncodeStripes(16385, 8, Colours::Rgb); }},
        BadCase{"HeaderClaimsTooManyPixels", [] { return WithHeaderSize(Sample(), 16384, 4097); }},
        BadCase{"HeaderClaimsHugeSides", [] { return WithHeaderSize(Sample(), 65535, 65535); }},
        BadCase{"HeaderClaimsZeroHeight", [] { return WithHeaderSize(Sample(), 64, 0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

TEST(JpegWarnings, AnUnknownJfifRevisionOrExtraBytesLeaveThePictureWhole)
{
    const std::string sample = Sample();
    ASSERT_EQ(sample.compare(6, 5, std::string("JFIF\0", 5)), 0);
    std::string revision2 = sample;
    revision2[11] = 2;
    revision2[12] = 1;
    // Stray bytes before the quantisation table's marker.
    std::string extraBytes = sample;
    const std::size_t table = extraBytes.find("\xFF\xDB");
    ASSERT_NE(table, std::string::npos);
    extraBytes.insert(table, "\x01\x02\x03");
    for (const std::string& bytes : {revision2, extraBytes}) {
        const QImage image = DecodeJpeg(bytes);
        ASSERT_EQ(image.size(), QSize(64, 48));
        EXPECT_TRUE(Near(image.pixelColor(8, 24), kStripes[0], 24));
    }
}

// ---------------------------------------------------------------------------

TEST(JpegFile, LoadsAPictureAndGivesNullForWhatCannotBeRead)
{
    testsupport::TestDirectory dir("jpeg");
    const std::string picture = dir.File("picture.jpg");
    {
        const std::string bytes = EncodeStripes(40, 30, Colours::Rgb);
        std::FILE* f = std::fopen(picture.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }
    EXPECT_EQ(LoadJpegFile(picture).size(), QSize(40, 30));
    EXPECT_TRUE(LoadJpegFile(dir.File("missing.jpg")).isNull());
    EXPECT_TRUE(LoadJpegFile(dir.Path().string()).isNull()) << "a directory";
}

}  // namespace
