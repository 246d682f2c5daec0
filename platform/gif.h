#pragma once
// The picture carried in the program, decoded from its GIF bytes into RGBA by the program itself:
// no imaging library has to be loaded (nor, on Windows, COM started) before the first frame.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, top-down; alpha 0 where transparent
};

// The first image of a GIF (87a or 89a) in memory, with its transparent colour (if its graphic
// control block names one) at alpha 0; empty, and why in `error`, when it cannot be read.
Rgba decodeGif(const std::uint8_t* bytes, std::size_t size, std::string& error);

}  // namespace velmor
