// Any bytes as the icon file: no crash, no read outside the bytes, and every image read is
// square and whole.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "backends/x11/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const velmor::x11::IconImage& image : velmor::x11::readIcon(data, size)) {
    if (image.size < 1 || image.size > 256) std::abort();
    if (image.rgba.size() != static_cast<std::size_t>(image.size) * image.size * 4) std::abort();
  }
  return 0;
}
