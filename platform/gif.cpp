#include "platform/gif.h"

#include <array>

namespace velmor {

namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kMaxCodes = 1 << kMaxCodeBits;
constexpr int kNoCode = -1;
constexpr int kNoTransparency = -1;

struct Reader {
  const std::uint8_t* bytes;
  std::size_t size;
  std::size_t at = 0;
  bool failed = false;

  std::uint8_t byte() {
    if (at >= size) {
      failed = true;
      return 0;
    }
    return bytes[at++];
  }
  int le16() {
    const int low = byte();
    return low | byte() << 8;
  }
  void skip(std::size_t n) {
    if (n > size - at) {
      failed = true;
      at = size;
    } else {
      at += n;
    }
  }
  // Sub-blocks of up to 255 bytes until an empty one.
  void skipBlocks() {
    for (std::uint8_t n = byte(); n != 0 && !failed; n = byte()) skip(n);
  }
};

// The image data's sub-blocks as one stream of LZW codes, least significant bit first.
class CodeStream {
 public:
  explicit CodeStream(Reader& reader) : reader_(reader) {}

  int next(int bits) {
    while (held_ < bits) {
      if (left_ == 0) {
        left_ = ended_ ? 0 : reader_.byte();
        if (left_ == 0) {
          ended_ = true;
          return kNoCode;
        }
      }
      buffer_ |= static_cast<std::uint32_t>(reader_.byte()) << held_;
      held_ += 8;
      --left_;
    }
    const int code = static_cast<int>(buffer_ & ((1u << bits) - 1));
    buffer_ >>= bits;
    held_ -= bits;
    return code;
  }
  // Whatever is left of the data, up to its terminating empty block.
  void finish() {
    if (ended_) return;
    reader_.skip(static_cast<std::size_t>(left_));
    reader_.skipBlocks();
  }

 private:
  Reader& reader_;
  std::uint32_t buffer_ = 0;
  int held_ = 0;
  int left_ = 0;
  bool ended_ = false;
};

// Decodes `count` colour indices; false on a code that cannot occur in a well-formed stream.
bool decodeLzw(Reader& reader, int minimumBits, std::size_t count, std::vector<std::uint8_t>& out) {
  if (minimumBits < 2 || minimumBits > 8) return false;
  const int clear = 1 << minimumBits;
  const int end = clear + 1;
  std::array<std::uint16_t, kMaxCodes> prefix{};
  std::array<std::uint8_t, kMaxCodes> suffix{};
  std::array<std::uint8_t, kMaxCodes> first{};
  std::array<std::uint8_t, kMaxCodes> stack{};
  for (int i = 0; i < clear; ++i) {
    suffix[i] = static_cast<std::uint8_t>(i);
    first[i] = static_cast<std::uint8_t>(i);
  }
  int bits = minimumBits + 1;
  int nextCode = clear + 2;
  int previous = kNoCode;
  CodeStream codes(reader);
  out.clear();
  out.reserve(count);
  while (out.size() < count) {
    const int code = codes.next(bits);
    if (code == kNoCode || code == end) break;
    if (code == clear) {
      bits = minimumBits + 1;
      nextCode = clear + 2;
      previous = kNoCode;
      continue;
    }
    if (previous == kNoCode) {
      if (code >= clear) return false;
      out.push_back(static_cast<std::uint8_t>(code));
      previous = code;
      continue;
    }
    if (code > nextCode || (code == nextCode && nextCode >= kMaxCodes)) return false;
    // A code not yet in the table is the previous string and its own first index.
    const int known = code < nextCode ? code : previous;
    std::size_t depth = 0;
    if (code == nextCode) stack[depth++] = first[previous];
    for (int c = known; c >= clear; c = prefix[c]) stack[depth++] = suffix[c];
    stack[depth++] = first[known];
    while (depth > 0 && out.size() < count) out.push_back(stack[--depth]);
    if (nextCode < kMaxCodes) {
      prefix[nextCode] = static_cast<std::uint16_t>(previous);
      suffix[nextCode] = first[known];
      first[nextCode] = first[previous];
      ++nextCode;
      if (nextCode == 1 << bits && bits < kMaxCodeBits) ++bits;
    }
    previous = code;
  }
  codes.finish();
  // A short stream leaves the rest of the image at index 0, as decoders commonly do.
  out.resize(count, 0);
  return true;
}

// The row of the image that the n-th decoded row is, for an interlaced one.
int interlacedRow(int n, int height) {
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const int rows =
        kStart[pass] < height ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (n < rows) return kStart[pass] + n * kStep[pass];
    n -= rows;
  }
  return n;
}

}  // namespace

Rgba decodeGif(const std::uint8_t* bytes, std::size_t size, std::string& error) {
  Reader reader{bytes, size};
  const auto fail = [&error](const char* why) {
    error = why;
    return Rgba{};
  };
  if (size < 13 || std::string(reinterpret_cast<const char*>(bytes), 3) != "GIF") {
    return fail("not a GIF");
  }
  reader.skip(6);
  reader.le16();  // the logical screen; the image is drawn at its own size
  reader.le16();
  const std::uint8_t screenFlags = reader.byte();
  reader.skip(2);  // background colour, aspect
  std::vector<std::uint8_t> globalColours;
  if (screenFlags & 0x80) {
    globalColours.resize(3u << ((screenFlags & 7) + 1));
    for (std::uint8_t& c : globalColours) c = reader.byte();
  }
  int transparent = kNoTransparency;
  while (!reader.failed) {
    const std::uint8_t introducer = reader.byte();
    if (introducer == 0x21) {
      const std::uint8_t label = reader.byte();
      if (label == 0xF9) {
        const std::uint8_t length = reader.byte();
        const std::size_t start = reader.at;
        const std::uint8_t flags = reader.byte();
        reader.skip(2);  // delay
        const std::uint8_t index = reader.byte();
        transparent = (flags & 1) ? index : kNoTransparency;
        reader.at = start;
        reader.skip(length);
      }
      reader.skipBlocks();
      continue;
    }
    if (introducer != 0x2C) return fail(introducer == 0x3B ? "no image" : "malformed GIF");
    reader.le16();  // the image's place on the logical screen
    reader.le16();
    const int width = reader.le16();
    const int height = reader.le16();
    const std::uint8_t flags = reader.byte();
    std::vector<std::uint8_t> localColours;
    if (flags & 0x80) {
      localColours.resize(3u << ((flags & 7) + 1));
      for (std::uint8_t& c : localColours) c = reader.byte();
    }
    const std::vector<std::uint8_t>& colours = localColours.empty() ? globalColours : localColours;
    const int minimumBits = reader.byte();
    if (reader.failed) break;
    if (width <= 0 || height <= 0) return fail("no pixels");
    if (colours.empty()) return fail("no colours");
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> indices;
    if (!decodeLzw(reader, minimumBits, count, indices) || reader.failed) {
      return fail("corrupt image data");
    }
    Rgba image;
    image.width = width;
    image.height = height;
    image.pixels.assign(count * 4, 0);
    const std::size_t colourCount = colours.size() / 3;
    for (int n = 0; n < height; ++n) {
      const int row = (flags & 0x40) ? interlacedRow(n, height) : n;
      for (int x = 0; x < width; ++x) {
        const std::uint8_t index = indices[static_cast<std::size_t>(n) * width + x];
        if (index == transparent || index >= colourCount) continue;
        std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(row) * width + x) * 4];
        p[0] = colours[index * 3u];
        p[1] = colours[index * 3u + 1];
        p[2] = colours[index * 3u + 2];
        p[3] = 255;
      }
    }
    return image;
  }
  return fail("truncated GIF");
}

}  // namespace velmor
