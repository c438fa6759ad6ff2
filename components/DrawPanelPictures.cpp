#include "components/DrawPanelPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "components/JpegImage.h"
#include "platform/Errors.h"
#include "platform/Files.h"

namespace {

constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;
// The largest file a picture within the pixel bound needs: 4 bytes a pixel
// stored plain, and room for the headers and colour tables.
constexpr std::int64_t kMaxFileBytes = kMaxPixels * 4 + 1024 * 1024;

std::uint32_t U16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8);
}

std::uint32_t U32(const std::string& b, std::size_t at)
{
    return U16(b, at) | (U16(b, at + 2) << 16);
}

void PutU16(std::string& b, std::uint32_t v)
{
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void PutU32(std::string& b, std::uint32_t v)
{
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}

std::uint32_t U32BigEndian(const std::string& b, std::size_t at)
{
    return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3]));
}

bool WithinBounds(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// What a device-independent bitmap header claims. Icons store twice the
// picture's height (the colour rows, then the AND mask).
struct DibHeader {
    std::int64_t Width = 0;
    std::int64_t Height = 0;  // rows, whichever way they run
    std::uint32_t Bits = 0;
    std::uint32_t Compression = 0;
    bool Valid = false;
};

DibHeader ReadDibHeader(const std::string& b, std::size_t at, bool icon)
{
    DibHeader h;
    if (at + 16 > b.size()) return h;
    const std::uint32_t headerSize = U32(b, at);
    if (headerSize == 12) {  // the old core header
        h.Width = U16(b, at + 4);
        h.Height = U16(b, at + 6);
        h.Bits = U16(b, at + 10);
    } else if (headerSize >= 40 && at + 40 <= b.size()) {
        h.Width = static_cast<std::int32_t>(U32(b, at + 4));
        h.Height = static_cast<std::int32_t>(U32(b, at + 8));
        h.Bits = U16(b, at + 14);
        h.Compression = U32(b, at + 16);
    } else {
        return h;
    }
    if (icon) h.Height /= 2;
    if (h.Height < 0) h.Height = -h.Height;
    h.Valid = WithinBounds(h.Width, h.Height);
    return h;
}

// The size a PNG stream claims in its header chunk; invalid when it is none.
QSize PngSize(const std::string& b, std::size_t at, std::size_t size)
{
    if (size < 24 || b.compare(at, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(at + 12, 4, "IHDR") != 0) return {};
    const std::int64_t width = U32BigEndian(b, at + 16);
    const std::int64_t height = U32BigEndian(b, at + 20);
    if (!WithinBounds(width, height)) return {};
    return {static_cast<int>(width), static_cast<int>(height)};
}

// Qt's reader of the format over the bytes (not copied: they outlive it).
class ByteImageReader {
public:
    ByteImageReader(const std::string& bytes, const char* format)
        : Data_(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))), Buffer_(&Data_)
    {
        Buffer_.open(QIODevice::ReadOnly);
        Reader_.setDevice(&Buffer_);
        Reader_.setFormat(format);
        Reader_.setDecideFormatFromContent(false);
    }
    QImageReader& Reader() { return Reader_; }
    // The next picture; null when it does not decode or is out of bounds.
    QImage Read()
    {
        QImage image;
        if (!Reader_.read(&image) || !WithinBounds(image.width(), image.height())) return {};
        return image;
    }

private:
    QByteArray Data_;
    QBuffer Buffer_;
    QImageReader Reader_;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The extension without its dot; empty when the name has none.
std::string Extension(const std::string& fileName)
{
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return fileName.substr(dot + 1);
}

}  // namespace

std::string EncodeBitmap(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const std::uint32_t width = static_cast<std::uint32_t>(image.width());
    const std::uint32_t height = static_cast<std::uint32_t>(image.height());
    const std::uint32_t rowBytes = ((width * 24 + 31) / 32) * 4;
    const std::uint32_t pixelBytes = rowBytes * height;
    std::string b;
    b.reserve(54 + pixelBytes);
    b += "BM";
    PutU32(b, 54 + pixelBytes);
    PutU32(b, 0);
    PutU32(b, 54);
    PutU32(b, 40);
    PutU32(b, width);
    PutU32(b, height);
    PutU16(b, 1);
    PutU16(b, 24);
    PutU32(b, 0);
    PutU32(b, pixelBytes);
    PutU32(b, 3780);  // 96 per inch
    PutU32(b, 3780);
    PutU32(b, 0);
    PutU32(b, 0);
    for (std::uint32_t row = 0; row < height; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(height - 1 - row)));
        for (std::uint32_t x = 0; x < width; ++x) {
            b.push_back(static_cast<char>(qBlue(line[x])));
            b.push_back(static_cast<char>(qGreen(line[x])));
            b.push_back(static_cast<char>(qRed(line[x])));
        }
        b.append(rowBytes - width * 3, '\0');
    }
    return b;
}

void SaveBitmapFile(const QImage& image, const std::string& fileName)
{
    platform::WriteWholeFile(fileName, EncodeBitmap(image), "SaveBitmapFile");
}

QImage DecodeBitmap(const std::string& bytes)
{
    if (bytes.size() < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M') return {};
    // The header's size and, for rows stored plain, the file's length are
    // checked before Qt's reader takes any memory for the pixels.
    const DibHeader header = ReadDibHeader(bytes, 14, false);
    if (!header.Valid) return {};
    const std::uint32_t offset = U32(bytes, 10);
    if (offset >= bytes.size()) return {};
    if (header.Compression == 0 || header.Compression == 3) {
        const std::int64_t rowBytes = ((header.Width * header.Bits + 31) / 32) * 4;
        if (static_cast<std::int64_t>(bytes.size() - offset) < rowBytes * header.Height) return {};
    }
    ByteImageReader reader(bytes, "bmp");
    const QImage image = reader.Read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

QImage DecodeIcon(const std::string& bytes)
{
    if (bytes.size() < 6 || U16(bytes, 0) != 0 || U16(bytes, 2) != 1) return {};
    const std::uint32_t count = U16(bytes, 4);
    if (bytes.size() < 6 + static_cast<std::size_t>(count) * 16) return {};
    ByteImageReader reader(bytes, "ico");
    QImage best;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each entry's own header is checked before Qt's reader decodes it.
        const std::size_t entry = 6 + static_cast<std::size_t>(i) * 16;
        const std::uint32_t size = U32(bytes, entry + 8);
        const std::uint32_t at = U32(bytes, entry + 12);
        if (at >= bytes.size() || size > bytes.size() - at) continue;
        const bool png = PngSize(bytes, at, size).isValid();
        if (!png && !ReadDibHeader(bytes.substr(at, std::min<std::size_t>(size, 64)), 0, true).Valid) continue;
        if (!reader.Reader().jumpToImage(static_cast<int>(i))) continue;
        const QImage image = reader.Read();
        if (!image.isNull() && (best.isNull() || image.width() * image.height() > best.width() * best.height()))
            best = image;
    }
    return best.isNull() ? best : best.convertToFormat(QImage::Format_ARGB32);
}

QImage LoadPictureFile(const std::string& fileName)
{
    const std::string extension = Extension(fileName);
    const std::string kind = Lower(extension);
    if (kind != "bmp" && kind != "ico" && kind != "jpg" && kind != "jpeg")
        throw platform::LibraryError("Unknown picture file extension (." + extension + ")");
    const char* invalid = kind == "bmp"   ? "Bitmap image is not valid"
                          : kind == "ico" ? "Icon image is not valid"
                                          : "JPEG image is not valid";
    // A file larger than any picture allowed is not read at all.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    if (!error && size > static_cast<std::uintmax_t>(kMaxFileBytes)) throw platform::LibraryError(invalid);
    const std::string bytes = platform::ReadWholeFile(fileName, "LoadPictureFile", kMaxFileBytes);
    const QImage image = kind == "bmp" ? DecodeBitmap(bytes) : kind == "ico" ? DecodeIcon(bytes) : DecodeJpeg(bytes);
    if (image.isNull()) throw platform::LibraryError(invalid);
    return image;
}
