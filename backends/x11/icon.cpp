/*
 * Reads an icon file's directory and copies each uncompressed 32-bit square bitmap into top-down
 * RGBA. Offsets and lengths are checked against the file before the data behind them is read, and
 * an unsuitable entry is passed over without ending the walk.
 */
#include "backends/x11/icon.h"

namespace velmor::x11 {

namespace {

constexpr std::uint32_t kHeaderBytes = 40;  // BITMAPINFOHEADER
constexpr std::uint32_t kLargestSize = 256;

std::uint32_t readLe(const unsigned char* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

}  // namespace

std::vector<IconImage> readIcon(const unsigned char* ico, std::size_t size) {
  std::vector<IconImage> images;
  if (size < 6 || readLe(ico + 2, 2) != 1) return images;
  const std::uint32_t count = readLe(ico + 4, 2);
  // Entry i must lie whole within the file: the first needs 22 bytes, whatever count claims.
  for (std::uint32_t i = 0; i < count && 6 + 16 * (std::size_t{i} + 1) <= size; ++i) {
    const unsigned char* entry = ico + 6 + 16 * i;
    const std::uint32_t bytes = readLe(entry + 8, 4);
    const std::uint32_t offset = readLe(entry + 12, 4);
    // The offset is tested first so that size - offset cannot wrap; at least 40 bytes must remain
    // for the header fields read below.
    if (offset > size || bytes > size - offset || bytes < kHeaderBytes) continue;
    const unsigned char* bmp = ico + offset;
    const std::uint32_t w = readLe(bmp + 4, 4);
    const std::uint32_t h = readLe(bmp + 8, 4) / 2;  // the colour rows, then the mask's
    // Bounding w and h keeps the size product small: 32 by 32 needs 40 + 4096 bytes.
    if (readLe(bmp, 4) != kHeaderBytes || readLe(bmp + 14, 2) != 32 || w == 0 || w > kLargestSize ||
        h != w || kHeaderBytes + std::size_t{w} * h * 4 > bytes) {
      continue;
    }
    IconImage& image = images.emplace_back();
    image.size = static_cast<int>(w);
    image.rgba.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
      // Rows are stored bottom-up, so output row 0 comes from stored row h - 1.
      const unsigned char* row = bmp + kHeaderBytes + std::size_t{h - 1 - y} * w * 4;
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* out = &image.rgba[(std::size_t{y} * w + x) * 4];
        out[0] = row[x * 4 + 2];
        out[1] = row[x * 4 + 1];
        out[2] = row[x * 4];
        out[3] = row[x * 4 + 3];
      }
    }
  }
  return images;
}

}  // namespace velmor::x11
