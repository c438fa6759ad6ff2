#pragma once
// The About box's picture: the JPEG bytes of app/resources/about.jpg, built
// into the program so the box needs no file beside it.
#include <cstddef>

extern const unsigned char kAboutPicture[];
extern const std::size_t kAboutPictureSize;
