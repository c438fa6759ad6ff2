#include "components/DrawPanelPictures.h"

#include <QPainter>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "components/JpegImage.h"
#include "platform/Errors.h"
#include "platform/Files.h"

namespace {

constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;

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

std::uint8_t Byte(const std::string& b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }

// A device-independent bitmap: its header at `at`, its pixels after the
// colour table (bitmap file) or at pixelsAt (when given). rowsHeight is the
// number of rows the pixel data holds (icons store twice the picture's
// height: the colour rows, then the AND mask). Null when it does not fit.
QImage DecodeDib(const std::string& b, std::size_t at, std::size_t pixelsAt, bool pixelsAfterTable,
                 bool iconMask)
{
    if (at + 16 > b.size()) return {};
    const std::uint32_t headerSize = U32(b, at);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours = 0;
    bool topDown = false;
    if (headerSize == 12) {  // the old core header
        width = U16(b, at + 4);
        height = U16(b, at + 6);
        bits = U16(b, at + 10);
    } else if (headerSize >= 40 && at + headerSize <= b.size()) {
        width = static_cast<std::int32_t>(U32(b, at + 4));
        height = static_cast<std::int32_t>(U32(b, at + 8));
        bits = U16(b, at + 14);
        compression = U32(b, at + 16);
        colours = U32(b, at + 32);
    } else {
        return {};
    }
    if (iconMask) height /= 2;
    if (height < 0) {
        topDown = true;
        height = -height;
    }
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return {};
    // Uncompressed only (bit fields with the standard masks read as plain).
    if (compression != 0 && !(compression == 3 && (bits == 32 || bits == 16))) return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};

    std::vector<QRgb> table;
    const std::size_t tableAt = at + headerSize;
    std::size_t entrySize = headerSize == 12 ? 3 : 4;
    std::size_t tableBytes = 0;
    if (bits <= 8) {
        std::uint32_t count = colours == 0 ? (1u << bits) : colours;
        if (count > 256) return {};
        tableBytes = count * entrySize;
        if (tableAt + tableBytes > b.size()) return {};
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t e = tableAt + i * entrySize;
            table.push_back(qRgb(Byte(b, e + 2), Byte(b, e + 1), Byte(b, e)));
        }
    } else if (compression == 3) {
        tableBytes = headerSize == 40 ? 12 : 0;  // the three masks after a plain header
    }
    const std::size_t pixels = pixelsAfterTable ? tableAt + tableBytes : pixelsAt;
    const std::int64_t rowBytes = ((width * bits + 31) / 32) * 4;
    if (pixels > b.size() || static_cast<std::int64_t>(b.size() - pixels) < rowBytes * height) return {};
    const std::int64_t maskRowBytes = ((width + 31) / 32) * 4;
    const std::size_t maskAt = pixels + static_cast<std::size_t>(rowBytes * height);
    const bool haveMask =
        iconMask && static_cast<std::int64_t>(b.size()) - static_cast<std::int64_t>(maskAt) >= maskRowBytes * height;

    QImage image(static_cast<int>(width), static_cast<int>(height),
                 iconMask ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return {};
    bool anyAlpha = false;
    for (std::int64_t row = 0; row < height; ++row) {
        const std::int64_t y = topDown ? row : height - 1 - row;
        const std::size_t r = pixels + static_cast<std::size_t>(row * rowBytes);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (std::int64_t x = 0; x < width; ++x) {
            QRgb colour = 0;
            if (bits == 24) {
                const std::size_t p = r + static_cast<std::size_t>(x * 3);
                colour = qRgb(Byte(b, p + 2), Byte(b, p + 1), Byte(b, p));
            } else if (bits == 32) {
                const std::size_t p = r + static_cast<std::size_t>(x * 4);
                const std::uint8_t alpha = Byte(b, p + 3);
                if (alpha != 0) anyAlpha = true;
                colour = qRgba(Byte(b, p + 2), Byte(b, p + 1), Byte(b, p), iconMask ? alpha : 255);
            } else {
                const std::int64_t bit = x * bits;
                const std::uint8_t byte = Byte(b, r + static_cast<std::size_t>(bit / 8));
                const int shift = 8 - bits - static_cast<int>(bit % 8);
                const std::uint32_t index = (byte >> shift) & ((1u << bits) - 1);
                colour = index < table.size() ? table[index] : qRgb(0, 0, 0);
            }
            line[x] = colour;
        }
    }
    if (iconMask) {
        // 32-bit icons without alpha and all other icons take the AND mask:
        // a set bit is a transparent pixel.
        const bool useMask = haveMask && !(bits == 32 && anyAlpha);
        for (std::int64_t row = 0; row < height; ++row) {
            const std::int64_t y = topDown ? row : height - 1 - row;
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
            for (std::int64_t x = 0; x < width; ++x) {
                if (useMask) {
                    const std::size_t m = maskAt + static_cast<std::size_t>(row * maskRowBytes + x / 8);
                    const bool transparent = (Byte(b, m) >> (7 - x % 8)) & 1;
                    line[x] = transparent ? qRgba(0, 0, 0, 0) : (line[x] | 0xFF000000u);
                } else if (bits != 32 || !anyAlpha) {
                    line[x] |= 0xFF000000u;  // no mask: opaque
                }
            }
        }
    }
    return image;
}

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
    const std::uint32_t offset = U32(bytes, 10);
    if (offset >= bytes.size()) return {};
    return DecodeDib(bytes, 14, offset, false, false);
}

QImage DecodeIcon(const std::string& bytes)
{
    if (bytes.size() < 6 || U16(bytes, 0) != 0 || U16(bytes, 2) != 1) return {};
    const std::uint32_t count = U16(bytes, 4);
    if (bytes.size() < 6 + static_cast<std::size_t>(count) * 16) return {};
    QImage best;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + static_cast<std::size_t>(i) * 16;
        const std::uint32_t size = U32(bytes, entry + 8);
        const std::uint32_t at = U32(bytes, entry + 12);
        if (at >= bytes.size() || size > bytes.size() - at) continue;
        QImage image;
        if (size >= 8 && bytes.compare(at, 8, "\x89PNG\r\n\x1a\n") == 0) {
            image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data() + at), static_cast<int>(size), "PNG");
            if (!image.isNull() && (image.width() > kMaxSide || image.height() > kMaxSide)) image = QImage();
        } else {
            image = DecodeDib(bytes.substr(at, size), 0, 0, true, true);
        }
        if (!image.isNull() && (best.isNull() || image.width() * image.height() > best.width() * best.height()))
            best = image;
    }
    return best;
}

QImage LoadPictureFile(const std::string& fileName)
{
    const std::string extension = Extension(fileName);
    const std::string kind = Lower(extension);
    if (kind != "bmp" && kind != "ico" && kind != "jpg" && kind != "jpeg")
        throw platform::LibraryError("Unknown picture file extension (." + extension + ")");
    const std::string bytes = platform::ReadWholeFile(fileName, "LoadPictureFile");
    QImage image;
    if (kind == "bmp") {
        image = DecodeBitmap(bytes);
        if (image.isNull()) throw platform::LibraryError("Bitmap image is not valid");
    } else if (kind == "ico") {
        image = DecodeIcon(bytes);
        if (image.isNull()) throw platform::LibraryError("Icon image is not valid");
    } else {
        image = DecodeJpeg(bytes);
        if (image.isNull()) throw platform::LibraryError("JPEG image is not valid");
    }
    return image;
}
