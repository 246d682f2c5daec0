#pragma once
// The picture the program carries, as pixels: made at build time from resources/picture1.pam by
// cmake/picture.cmake, so that it is never decoded at run time.

#include <cstdint>

namespace velmor {

struct EmbeddedPicture {
  int width;
  int height;
  const std::uint8_t* rgba;  // 4 bytes a pixel, top-down; alpha 0 where transparent, else 255
};

// The picture of frmScreen's image control; defined by the build's picture1.cpp, which a saver
// that draws it compiles in.
extern const EmbeddedPicture kPicture1;

}  // namespace velmor
