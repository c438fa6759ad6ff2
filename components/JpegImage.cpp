#include "components/JpegImage.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE declared first

#include <jpeglib.h>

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

// A warning means corrupt or missing data that libjpeg would paper over
// (a truncated picture comes out grey at the bottom): it ends the decoding as
// an error does. Trace messages (level 0 and up) are dropped.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0) JumpBack(cinfo);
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
    // Four-channel pictures would need a colour conversion of their own.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) return false;
    cinfo.out_color_space = JCS_RGB;  // grayscale pictures are expanded to RGB too
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || !WithinBounds(cinfo.output_width, cinfo.output_height))
        return false;

    image = QImage(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height),
                   QImage::Format_RGB32);
    if (image.isNull()) return false;  // no memory for the pixels
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * 3, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) return false;
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        const JSAMPLE* in = row[0];
        for (JDIMENSION x = 0; x < cinfo.output_width; ++x, in += 3) out[x] = qRgb(in[0], in[1], in[2]);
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
        bytes = platform::ReadWholeFile(path, "LoadJpegFile");
    } catch (const platform::FileError&) {
        return {};
    }
    return DecodeJpeg(bytes);
}
