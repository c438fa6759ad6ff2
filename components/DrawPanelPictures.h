#pragma once
// Picture files of the drawing panel: its back plane saved as a Windows
// bitmap, and background pictures loaded by the file's extension (bitmaps,
// icons and JPEG images).
//
// Bitmaps and icons are decoded by Qt's image readers, JPEG pictures by
// libjpeg (JpegImage). The bytes come from outside: the picture's size in its
// header (at most 16384 pixels a side, 64 Mpixel) and the file's length are
// checked before any reader decodes, and bad or truncated data gives a null
// image, never a crash.
#include <QImage>
#include <string>

// The image as an uncompressed 24-bit bitmap file (bottom-up rows, each
// padded to 4 bytes).
std::string EncodeBitmap(const QImage& image);
// Writes it to the file (through a temporary file renamed over the target);
// raises FileError when the file cannot be written.
void SaveBitmapFile(const QImage& image, const std::string& fileName);

// A bitmap file as an image of QImage::Format_RGB32: any variant Qt reads
// (1 to 32 bits per pixel, run-length coded, bit fields, rows either way);
// null for anything else. A bitmap stored plain must hold all its rows.
QImage DecodeBitmap(const std::string& bytes);
// The largest picture of an icon file as QImage::Format_ARGB32 (bitmap or PNG
// entries, the AND mask applied as transparency); null when there is none
// that decodes. Entries whose header claims too large a picture are skipped.
QImage DecodeIcon(const std::string& bytes);

// Loads a picture by the file's extension, case-insensitive: ".bmp",
// ".ico", ".jpg", ".jpeg". Any other extension (metafiles among them)
// raises LibraryError "Unknown picture file extension (.<ext>)"; a file that
// cannot be read raises FileError, and one that does not decode or is larger
// than any picture allowed raises LibraryError with the picture kind's error
// text ("Bitmap image is not valid", "Icon image is not valid", "JPEG image
// is not valid").
QImage LoadPictureFile(const std::string& fileName);
