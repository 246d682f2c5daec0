#include "platform/convert.h"

#include <cmath>
#include <limits>
#include <optional>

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

// Where a value at or past the ends of the int32 range (or NaN) goes; nothing for one inside.
std::optional<std::int32_t> atTheEdge(double value) {
  constexpr double lowest = std::numeric_limits<std::int32_t>::min();
  constexpr double highest = std::numeric_limits<std::int32_t>::max();
  if (std::isnan(value)) return 0;
  if (value <= lowest) return std::numeric_limits<std::int32_t>::min();
  if (value >= highest) return std::numeric_limits<std::int32_t>::max();
  return std::nullopt;
}

}  // namespace

std::int32_t roundToInt(double value) {
  // Independent of the floating-point rounding mode, which a toolkit may have changed.
  if (const auto edge = atTheEdge(value)) return *edge;
  const std::int32_t below = floorToInt(value);  // at most the highest int32 - 1 here
  const double fraction = value - below;
  if (fraction > 0.5 || (fraction == 0.5 && below % 2 != 0)) return below + 1;
  return below;
}

bool fitsInt(double value) {
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

std::int32_t floorToInt(double value) {
  if (const auto edge = atTheEdge(value)) return *edge;
  // Inside the range the conversion is exact; it drops the fraction, toward zero.
  const auto whole = static_cast<std::int32_t>(value);
  return whole > value ? whole - 1 : whole;
}

std::string lowerCase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace velmor
