#pragma once
// How every backend composes the picture: its transparent pixels show the window's own
// background, each colour channel premultiplied by its alpha and the background's share added.

#include <cstdint>

namespace velmor {

constexpr std::uint8_t premultiplied(std::uint8_t channel, std::uint8_t alpha) {
  return static_cast<std::uint8_t>(channel * alpha / 255);
}

constexpr std::uint8_t overBackground(std::uint8_t premultipliedChannel, std::uint8_t alpha,
                                      std::uint8_t background) {
  return static_cast<std::uint8_t>(premultipliedChannel + background * (255 - alpha) / 255);
}

}  // namespace velmor
