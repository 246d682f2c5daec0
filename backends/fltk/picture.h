#pragma once
// The picture carried in the binary, decoded from its GIF bytes into RGBA.

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::fltk {

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, top-down; alpha 0 where transparent
};

// The first frame of a GIF in memory; empty (and why in `error`) when it cannot be read.
Rgba decodeGif(const unsigned char* bytes, std::size_t size, std::string& error);

}  // namespace velmor::fltk
