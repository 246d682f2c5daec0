#include "platform/elide.h"

#include <vector>

namespace velmor {

namespace {

constexpr std::string_view kEllipsis = "...";

// Where each character starts, and the end: continuation bytes (10xxxxxx) start none.
std::vector<std::size_t> characterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string elideMiddle(std::string_view text, int width,
                        const std::function<int(std::string_view)>& measure) {
  if (measure(text) <= width) return std::string(text);
  const std::vector<std::size_t> starts = characterStarts(text);
  const std::size_t characters = starts.size() - 1;
  const auto line = [&](std::size_t keep) {
    return std::string(text.substr(0, starts[keep])) + std::string(kEllipsis) +
           std::string(text.substr(starts[characters - keep]));
  };
  // The most characters of each end that fit: fewer always fit if more do.
  std::size_t fits = 0;
  std::size_t tooMany = (characters + 1) / 2;  // keeping this many would not shorten the text
  while (tooMany - fits > 1) {
    const std::size_t keep = fits + (tooMany - fits) / 2;
    if (measure(line(keep)) <= width) {
      fits = keep;
    } else {
      tooMany = keep;
    }
  }
  return line(fits);
}

}  // namespace velmor
