#pragma once
// Rectangles and sizes in device pixels, the unit of the native window systems. The forms never
// see these: they work in twips, and the host converts at the edge.

namespace velmor {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
};

}  // namespace velmor
