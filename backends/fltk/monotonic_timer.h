#pragma once
// One timer on the monotonic clock, fired from FLTK's loop. FLTK's own timeouts count on the
// wall clock, so a clock set back holds them up and one set forward fires them early.

#include <cstdint>
#include <functional>

namespace velmor::fltk {

class MonotonicTimer {
 public:
  explicit MonotonicTimer(std::function<void()> fired);
  ~MonotonicTimer();
  MonotonicTimer(const MonotonicTimer&) = delete;
  MonotonicTimer& operator=(const MonotonicTimer&) = delete;

  // Fires once, `delayMs` from now (at once for none or less), in place of what was armed.
  void arm(std::int64_t delayMs);
  void disarm();

 private:
  static void onReadable(int fd, void* data);
  static void onTimeout(void* data);

  std::function<void()> fired_;
  int fd_ = -1;  // the timer descriptor, watched in FLTK's loop
};

}  // namespace velmor::fltk
