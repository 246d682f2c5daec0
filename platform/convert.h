#pragma once
// Text and number conversions every platform shares, exact on every compiler.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// Decimal text with no leading blank and a minus sign before negative values.
std::string intToText(std::int64_t value);

// The value of an optional run of blanks, an optional minus sign and the digits that follow;
// 0 when there are no digits. Reading stops at the first other character.
double textToNumber(std::string_view text);

// The nearest integer, halves going to the even neighbour. Values beyond the range of the result
// are clamped to it and NaN gives 0, so no input is undefined.
std::int32_t roundToInt(double value);

// Whether the value is a number that roundToInt returns unclamped.
bool fitsInt(double value);

// The largest integer not greater than the value, clamped like roundToInt.
std::int32_t floorToInt(double value);

// ASCII letters lowered; every other byte (so every byte of a multi-byte UTF-8 letter) kept.
std::string lowerCase(std::string_view text);

}  // namespace velmor
