#include "backends/fltk/monotonic_timer.h"

#include <FL/Fl.H>
#include <sys/timerfd.h>
#include <unistd.h>

#include <utility>

namespace velmor::fltk {

MonotonicTimer::MonotonicTimer(std::function<void()> fired) : fired_(std::move(fired)) {}

MonotonicTimer::~MonotonicTimer() {
  if (fd_ >= 0) {
    Fl::remove_fd(fd_);
    close(fd_);
  }
  Fl::remove_timeout(onTimeout, this);
}

void MonotonicTimer::arm(std::int64_t delayMs) {
  // Made on first use, after the display: where the descriptors run out (a low limit), the
  // display's connection matters more, and FLTK's own timeout stands in.
  if (fd_ < 0) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) Fl::add_fd(fd_, FL_READ, onReadable, this);
  }
  if (fd_ < 0) {
    Fl::remove_timeout(onTimeout, this);
    Fl::add_timeout(static_cast<double>(delayMs) / 1000, onTimeout, this);
    return;
  }
  itimerspec when{};
  if (delayMs > 0) {
    when.it_value.tv_sec = static_cast<time_t>(delayMs / 1000);
    when.it_value.tv_nsec = static_cast<long>(delayMs % 1000 * 1000000);
  } else {
    when.it_value.tv_nsec = 1;  // zero would disarm it
  }
  timerfd_settime(fd_, 0, &when, nullptr);
}

void MonotonicTimer::disarm() {
  Fl::remove_timeout(onTimeout, this);
  if (fd_ < 0) return;
  const itimerspec none{};
  timerfd_settime(fd_, 0, &none, nullptr);
}

void MonotonicTimer::onReadable(int fd, void* data) {
  std::uint64_t expirations = 0;
  // Nothing to read: disarmed or armed anew since it became readable.
  if (read(fd, &expirations, sizeof expirations) != sizeof expirations) return;
  static_cast<MonotonicTimer*>(data)->fired_();
}

void MonotonicTimer::onTimeout(void* data) {
  static_cast<MonotonicTimer*>(data)->fired_();
}

}  // namespace velmor::fltk
