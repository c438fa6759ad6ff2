#pragma once
// Picture files of the drawing panel: its back plane saved as a Windows
// bitmap, and background pictures loaded by the file's extension (bitmaps,
// icons and JPEG images).
//
// Decoders take bytes from outside: every size is bounded before memory is
// taken, and bad or truncated data gives a null image, never a crash.
#include <QImage>
#include <string>

// The image as an uncompressed 24-bit bitmap file (bottom-up rows, each
// padded to 4 bytes).
std::string EncodeBitmap(const QImage& image);
// Writes it to the file (through a temporary file renamed over the target);
// raises FileError when the file cannot be written.
void SaveBitmapFile(const QImage& image, const std::string& fileName);

// An uncompressed bitmap file of 1, 4, 8, 24 or 32 bits per pixel (rows
// bottom-up or top-down); null for anything else.
QImage DecodeBitmap(const std::string& bytes);
// The largest picture of an icon file (bitmap or PNG entries, the AND mask
// applied as transparency); null when there is none that decodes.
QImage DecodeIcon(const std::string& bytes);

// Loads a picture by the file's extension, case-insensitive: ".bmp",
// ".ico", ".jpg", ".jpeg". Any other extension (metafiles among them)
// raises LibraryError "Unknown picture file extension (.<ext>)"; a file that
// cannot be read raises FileError, and one that does not decode raises
// LibraryError with the picture kind's error text.
QImage LoadPictureFile(const std::string& fileName);
