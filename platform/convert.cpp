/*
 * Converts between numbers and text, and from doubles to 32-bit integers. Rounding and flooring
 * both make the value whole first and then pass it through one shared clamp, so they treat NaN and
 * values out of range alike.
 */
#include "platform/convert.h"

#include <cmath>
#include <limits>

namespace velmor {

std::string intToText(std::int64_t value) {
  return std::to_string(value);
}

double textToNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Gathering the digits in a double makes a very long run lose precision instead of overflowing
    // an integer.
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

namespace {

std::int32_t clampToInt(double whole) {
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(whole)) return 0;
  if (whole <= lo) return std::numeric_limits<std::int32_t>::min();
  if (whole >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(whole);
}

}  // namespace

std::int32_t roundToInt(double value) {
  // Independent of the floating-point rounding mode, which a toolkit may have changed.
  const double below = std::floor(value);
  const double fraction = value - below;
  double nearest = below;
  // 2.5 has the even floor 2 and stays there; -2.5 has the floor -3, which is odd, so it becomes
  // -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) nearest = below + 1;
  return clampToInt(nearest);
}

bool fitsInt(double value) {
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

std::int32_t floorToInt(double value) {
  return clampToInt(std::floor(value));
}

std::string lowerCase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace velmor
