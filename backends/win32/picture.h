#pragma once
// The picture of an image control, decoded once from the GIF in the program's own resources, and
// drawn at its own pixel size.

#include <windows.h>

#include <cstdint>
#include <vector>

namespace velmor::win32 {

class Picture {
 public:
  // Decodes the RCDATA resource `id`; false (and an empty picture) when it cannot.
  bool load(HINSTANCE instance, int id);
  int width() const { return width_; }
  int height() const { return height_; }
  // Draws the picture with its transparent pixels showing `background`.
  void draw(HDC dc, int x, int y, COLORREF background) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> premultiplied_;  // BGRA, top-down
};

}  // namespace velmor::win32
