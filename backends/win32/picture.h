#pragma once
// The picture of an image control, premultiplied once from the pixels the program carries
// (platform/picture.h), and drawn at its own pixel size.

#include <windows.h>

#include <cstdint>
#include <vector>

namespace velmor::win32 {

class Picture {
 public:
  // Makes the picture ready to draw; drawn before, it draws nothing.
  void load();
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
