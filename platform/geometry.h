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

// Whether a point lies inside: the left and top edges belong to the rectangle, the right and
// bottom ones to its neighbours.
constexpr bool contains(const PixelRect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

struct PixelSize {
  int width = 0;
  int height = 0;
};

}  // namespace velmor
