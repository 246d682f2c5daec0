// Any text and any double through the shared conversions: no crash, no undefined behaviour,
// and the results keep their promises.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double number = velmor::textToNumber(text);
  if (std::isnan(number)) std::abort();
  if (velmor::lowerCase(text).size() != size) std::abort();
  if (size >= 8) {
    double value = 0;
    std::memcpy(&value, data, 8);
    const std::int32_t rounded = velmor::roundToInt(value);
    const std::int32_t floored = velmor::floorToInt(value);
    if (velmor::fitsInt(value)) {
      if (std::fabs(rounded - value) > 0.5 || floored > value || floored + 1 <= value) std::abort();
      if (std::fabs(rounded - value) == 0.5 && rounded % 2 != 0) std::abort();
    }
    // Whole numbers print and read back as themselves.
    if (velmor::textToNumber(velmor::intToText(rounded)) != rounded) std::abort();
  }
  return 0;
}
