#pragma once
// The keys held by a keyboard grab on the saver's window, each handed to the window in front in
// the host's order; the X focus is never moved. Taken as soon as another client lets the
// keyboard go (a menu may hold it for a while): tried again every 0.1 s, said once on standard
// error after 2 s; taken again if the server breaks it.

#include <X11/Xlib.h>

#include "backends/x11/front.h"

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
  static void onRetry(void* self);

  FrontWindows& windows_;
  bool grabbed_ = false;
  bool retryQueued_ = false;
  double failingSince_ = -1;  // while another client holds the keyboard
  bool failureTold_ = false;
};

}  // namespace velmor::x11
