#pragma once
// The keys held by a keyboard grab on the saver's window, each handed to the window in front in
// the host's order; the X focus is never moved. Taken as soon as another client lets the
// keyboard go (a menu may hold it for a while): tried again every 0.1 s only while another client
// holds or freezes it, said once on standard error after 2 s; tried again once the saver's window
// is mapped where it was not viewable, and at the next activation where refused for its time;
// taken again if the server breaks it (see refusals.h).

#include <X11/Xlib.h>

#include "backends/x11/front.h"
#include "backends/x11/refusals.h"

namespace velmor::x11 {

class KeyGrab {
 public:
  explicit KeyGrab(FrontWindows& windows) : windows_(windows) {}
  ~KeyGrab();
  KeyGrab(const KeyGrab&) = delete;
  KeyGrab& operator=(const KeyGrab&) = delete;

  // Grabs the keyboard for the saver's window, unless held already. Never blocks for longer
  // than a round trip.
  void take();
  // A key goes to the window in front; focus events are the grab's alone, and FLTK must not
  // move its focus by them: true for those, which FLTK is not to see.
  bool event(XEvent& event);

 private:
  void grab();
  void grabSoon();
  // A window was mapped: the saver's, where a grab waits for it.
  void mapped(::Window window);
  static void onRetry(void* self);

  FrontWindows& windows_;
  bool grabbed_ = false;
  bool retryQueued_ = false;
  bool grabWhenMapped_ = false;  // refused while the saver's window was not viewable
  GrabAttempts attempts_;
};

}  // namespace velmor::x11
