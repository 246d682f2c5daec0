/*
 * Turns text into a single line in one pass over its bytes, copying or escaping each.
 */
#include "services/linux/recordline.h"

namespace velmor::posix {

std::string escapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared as unsigned, so UTF-8 bytes from 0x80 up are kept even where char is signed.
    if (byte >= 0x20 && byte != 0x7f && c != '\\') {
      escaped += c;
      continue;
    }
    escaped += '\\';
    switch (c) {
      case '\\':
        escaped += '\\';
        break;
      case '\n':
        escaped += 'n';
        break;
      case '\r':
        escaped += 'r';
        break;
      case '\t':
        escaped += 't';
        break;
      default:
        escaped += 'x';
        // Both digits are written even for small values: 0x07 becomes \x07.
        escaped += kHex[byte >> 4];
        escaped += kHex[byte & 0xf];
        break;
    }
  }
  return escaped;
}

}  // namespace velmor::posix
