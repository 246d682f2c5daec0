#include "backends/x11/servertime.h"

#include <FL/Fl.H>
#include <FL/x.H>

namespace velmor::x11 {

Time ServerClock::now() {
  if (!clock_) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    clock_ = XCreateWindow(fl_display, RootWindow(fl_display, fl_screen), -1, -1, 1, 1, 0, 0,
                           InputOnly, CopyFromParent, CWEventMask, &attributes);
  }
  const Atom name = XInternAtom(fl_display, "_VELMOR_TIME", False);
  XChangeProperty(fl_display, clock_, name, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event{};
  XWindowEvent(fl_display, clock_, PropertyChangeMask, &event);
  return event.xproperty.time;
}

}  // namespace velmor::x11
