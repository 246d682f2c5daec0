#pragma once
// The monotonic clock, as the C library reads it (CLOCK_MONOTONIC, what steady_clock reads on
// Linux): never set back, counting from some moment before the program started. Read here
// rather than through std::chrono, whose steady_clock sits in a part of the shared C++ library
// that the saver touches for nothing else (64 KiB more resident at every start).

#include <cstdint>

namespace velmor::steady {

double seconds();

std::int64_t milliseconds();

}  // namespace velmor::steady
