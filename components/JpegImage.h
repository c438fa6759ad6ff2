#pragma once
// JPEG pictures decoded with libjpeg into RGB32 images (the About box's
// picture, map pictures).
//
// Bad, truncated or empty data gives a null image, never an abort: libjpeg's
// errors and its warnings of lost or corrupt pixel data end the decoding;
// other warnings (an unknown JFIF revision, for one) are let through.
// Pictures above 16384 pixels in either direction or above 64 Mpixel are
// refused before any pixel memory is taken, so a crafted header cannot
// exhaust memory. Grayscale, colour, CMYK and YCCK pictures decode (the
// four-channel ones converted to RGB).
#include <QImage>
#include <string>

// The picture in bytes as an image of QImage::Format_RGB32; null when the
// bytes are not a complete JPEG picture within the size bounds.
QImage DecodeJpeg(const std::string& bytes);

// The picture in a file; null when the file cannot be read or decoded.
QImage LoadJpegFile(const std::string& path);
