#pragma once
// The program's icon for X11: the Windows build's .ico file, read into the plain RGBA images
// that _NET_WM_ICON is made of.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmor::x11 {

struct IconImage {
  int size = 0;                    // square, in pixels
  std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, top-down
};

// The icon's 32-bit bitmap sizes (bottom-up BGRA rows after a 40-byte header), in the file's
// order; its PNG-coded sizes are left to Windows, and an entry that does not fit the file or is
// not square is skipped.
std::vector<IconImage> readIcon(const unsigned char* ico, std::size_t size);

}  // namespace velmor::x11
