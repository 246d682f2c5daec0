/*
 * Turns the carried RGBA pixels into premultiplied 32-bit values once, then mixes them with a
 * solid background at each draw and blits the result unscaled. load() has to run before draw(),
 * which returns at once while the pixel vector is empty. The stored pixels stay as they are, so
 * each draw may name another background.
 */
#include "backends/win32/picture.h"

#include "platform/blend.h"
#include "platform/picture.h"

namespace velmor::win32 {

void Picture::load() {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kPicture1.width) * kPicture1.height);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const std::uint8_t* p = &kPicture1.rgba[i * 4];
    const std::uint8_t alpha = p[3];
    // Blue goes in the lowest byte and alpha in the highest, which in memory is the BGRA order a
    // 32-bit DIB has; opaque red becomes 0xFFFF0000.
    pixels[i] = std::uint32_t{premultiplied(p[2], alpha)} |
                std::uint32_t{premultiplied(p[1], alpha)} << 8 |
                std::uint32_t{premultiplied(p[0], alpha)} << 16 | std::uint32_t{alpha} << 24;
  }
  width_ = kPicture1.width;
  height_ = kPicture1.height;
  premultiplied_ = std::move(pixels);
}

void Picture::draw(HDC dc, int x, int y, COLORREF background) const {
  if (premultiplied_.empty()) return;
  // Over a solid background, premultiplied colour plus the background's share is the exact
  // result, so one plain blit draws the picture with its transparency.
  const std::uint8_t bgR = GetRValue(background);
  const std::uint8_t bgG = GetGValue(background);
  const std::uint8_t bgB = GetBValue(background);
  std::vector<std::uint32_t> composed(premultiplied_.size());
  for (std::size_t i = 0; i < composed.size(); ++i) {
    const std::uint32_t p = premultiplied_[i];
    const auto alpha = static_cast<std::uint8_t>(p >> 24);
    const std::uint32_t b = overBackground(static_cast<std::uint8_t>(p), alpha, bgB);
    const std::uint32_t g = overBackground(static_cast<std::uint8_t>(p >> 8), alpha, bgG);
    const std::uint32_t r = overBackground(static_cast<std::uint8_t>(p >> 16), alpha, bgR);
    // The top byte stays zero, as BI_RGB gives it no meaning at 32 bits. A COLORREF has red
    // lowest, the reverse of this order, so the background's channels are taken apart above.
    composed[i] = b | (g << 8) | (r << 16);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                    static_cast<UINT>(height_), composed.data(), &info, DIB_RGB_COLORS);
}

}  // namespace velmor::win32
