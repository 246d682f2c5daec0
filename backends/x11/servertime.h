#pragma once
// The X server's time now, for a request that carries the time of the user's last action. A
// window manager that keeps focus from being stolen drops an activation older than the user's
// last input; mutter takes a time of 0 for a stale one (it then takes the time of its own last
// event), which is why the request carries a real time.

#include <X11/Xlib.h>

namespace velmor::x11 {

// A round trip: the time that a change of a property on `window` (one of ours, which selects
// PropertyChangeMask) comes back with, later than any input the user gave.
Time serverTime(Display* display, ::Window window);

class ServerClock {
 public:
  ServerClock() = default;
  ServerClock(const ServerClock&) = delete;
  ServerClock& operator=(const ServerClock&) = delete;

  // The server's time, on a window of the clock's own.
  Time now();

 private:
  ::Window clock_ = 0;  // made on the first call
};

}  // namespace velmor::x11
