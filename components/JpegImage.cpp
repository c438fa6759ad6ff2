#include "components/JpegImage.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first

#include <jpeglib.h>
#include <jerror.h>

#include "platform/Errors.h"
#include "platform/Files.h"

namespace {

constexpr JDIMENSION kMaxSide = 16384;
constexpr unsigned long long kMaxPixels = 64ull * 1024 * 1024;

// libjpeg's error manager with the place its errors jump back to. libjpeg is
// C, so an error may not leave it as an exception; error_exit jumps instead.
struct JumpingErrorManager {
    jpeg_error_mgr pub;  // first member: libjpeg sees only this part
    std::jmp_buf back;
};

// Everything the guarded decoding touches lives here, in the caller's frame,
// so the frame holding the setjmp changes no local object of its own.
struct Decoder {
    jpeg_decompress_struct cinfo;
    JumpingErrorManager errors;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JumpingErrorManager*>(cinfo->err)->back, 1);
}

// Whether a warning means that pixel data are missing or corrupt: libjpeg
// would paper over them (a truncated picture comes out grey at the bottom).
bool DataLost(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

// A warning about lost data ends the decoding as an error does; any other
// warning (an unknown JFIF revision, extra bytes before a marker, a bad ICC
// marker) leaves the picture whole and is let through. Trace messages
// (level 0 and up) are dropped.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && DataLost(cinfo->err->msg_code)) JumpBack(cinfo);
}

// libjpeg prints nothing.
void OutputMessage(j_common_ptr) {}

bool WithinBounds(JDIMENSION width, JDIMENSION height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           static_cast<unsigned long long>(width) * height <= kMaxPixels;
}

// The decoding steps after the decompressor was created. Any libjpeg error
// jumps out of here: no local of this function has a destructor, and the
// image lives in the caller's caller. The row buffer comes from libjpeg's own
// pool and goes with jpeg_destroy_decompress.
bool ReadPicture(Decoder& d, const unsigned char* data, unsigned long size, QImage& image)
{
    jpeg_decompress_struct& cinfo = d.cinfo;
    jpeg_mem_src(&cinfo, data, size);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
    // Refused before jpeg_start_decompress, which takes the big buffers.
    if (!WithinBounds(cinfo.image_width, cinfo.image_height)) return false;
    // Four-channel pictures come out as CMYK (libjpeg turns YCCK into it) and
    // are converted here; all others come out as RGB (grayscale expanded).
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // Adobe's pictures store the inks inverted (0 is full ink).
    const bool inverted = cmyk && cinfo.saw_Adobe_marker;
    jpeg_start_decompress(&cinfo);
    const int components = cmyk ? 4 : 3;
    if (cinfo.output_components != components || !WithinBounds(cinfo.output_width, cinfo.output_height))
        return false;

    image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                   QImage::Format_RGB32);
    if (image.isNull()) return false;  // no memory for the pixels
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * static_cast<JDIMENSION>(components), 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) return false;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const JSAMPLE* in = row[0];
        if (!cmyk) {
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 3) out[x] = qRgb(in[0], in[1], in[2]);
            continue;
        }
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 4) {
            // What each ink leaves of its light, times what the black leaves.
            int light[4];
            for (int c = 0; c < 4; ++c) light[c] = inverted ? in[c] : 255 - in[c];
            out[x] = qRgb(light[0] * light[3] / 255, light[1] * light[3] / 255, light[2] * light[3] / 255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// Sets up the jump target, creates the decompressor, decodes and always
// destroys the decompressor again.
bool DecodeGuarded(Decoder& d, const unsigned char* data, unsigned long size, QImage& image)
{
    d.cinfo.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = JumpBack;
    d.errors.pub.emit_message = EmitMessage;
    d.errors.pub.output_message = OutputMessage;
    if (setjmp(d.errors.back) != 0) {
        // The decompressor was zeroed before, so destroying it is safe even
        // when its creation failed.
        jpeg_destroy_decompress(&d.cinfo);
        return false;
    }
    jpeg_create_decompress(&d.cinfo);
    const bool decoded = ReadPicture(d, data, size, image);
    jpeg_destroy_decompress(&d.cinfo);
    return decoded;
}

}  // namespace

QImage DecodeJpeg(const std::string& bytes)
{
    if (bytes.empty()) return {};
    Decoder decoder{};
    QImage image;
    if (!DecodeGuarded(decoder, reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<unsigned long>(bytes.size()), image))
        return {};
    return image;
}

QImage LoadJpegFile(const std::string& path)
{
    std::string bytes;
    try {
        bytes = platform::ReadWholeFile(path, "LoadJpegFile", platform::FileBound::Picture);
    } catch (const platform::FileError&) {
        return {};
    }
    return DecodeJpeg(bytes);
}
