/*
 * Learns the X server's time from the timestamp on an event that it provokes itself.
 */
#include "backends/x11/servertime.h"

#include <FL/Fl.H>
#include <FL/x.H>

namespace velmor::x11 {

Time serverTime(Display* display, ::Window window) {
  const Atom name = XInternAtom(display, "_VELMOR_TIME", False);
  // Appending zero bytes leaves the value as it was but still raises PropertyNotify.
  XChangeProperty(display, window, name, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event{};
  // Blocks until that event comes; other events stay queued.
  XWindowEvent(display, window, PropertyChangeMask, &event);
  return event.xproperty.time;
}

Time ServerClock::now() {
  if (!clock_) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    clock_ = XCreateWindow(fl_display, RootWindow(fl_display, fl_screen), -1, -1, 1, 1, 0, 0,
                           InputOnly, CopyFromParent, CWEventMask, &attributes);
  }
  return serverTime(fl_display, clock_);
}

}  // namespace velmor::x11
