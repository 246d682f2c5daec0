/*
 * Scales one nanosecond count to both units, so they share a zero point.
 */
#include "services/linux/clock.h"

#include <time.h>

namespace velmor::steady {

namespace {

std::int64_t nanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so a 32-bit time_t cannot overflow.
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

double seconds() {
  return static_cast<double>(nanoseconds()) / 1e9;
}

std::int64_t milliseconds() {
  return nanoseconds() / 1000000;
}

}  // namespace velmor::steady
