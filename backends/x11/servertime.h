#pragma once
// The X server's time now, for a request that carries the time of the user's last action. A
// window manager that keeps focus from being stolen (mutter and kwin among them) drops an
// activation that is stale, and takes a time of 0 for one (mutter then takes the time of its own
// last event).

#include <X11/X.h>

namespace velmor::x11 {

class ServerClock {
 public:
  ServerClock() = default;
  ServerClock(const ServerClock&) = delete;
  ServerClock& operator=(const ServerClock&) = delete;

  // A round trip: the time a property change on a window of our own comes back with, later
  // than any input the user gave.
  Time now();

 private:
  ::Window clock_ = 0;  // made on the first call
};

}  // namespace velmor::x11
