#pragma once
// The desktop's monitors as the X server reports them, laid out for the saver, and RandR's
// reports of their changes.

#include <X11/Xlib.h>

#include <vector>

#include "platform/monitors.h"

namespace velmor::x11 {

// Need the display open. RandR's monitors where the server has them, else the screens FLTK
// knows (Xinerama); the whole root window, for a desktop that lists none.
std::vector<Monitor> desktopMonitors();
PixelRect wholeDesktop();
MonitorLayout desktopLayout();

// What RandR reports as it happens: a monitor plugged in or out, a mode changed, the primary
// changed.
class MonitorWatch {
 public:
  // From now on the server reports those changes; a server without RandR reports none.
  void start();
  // Whether `event` is such a report. Xlib's idea of the screen's size follows it.
  bool changedBy(XEvent& event) const;

 private:
  int eventBase_ = -1;
};

}  // namespace velmor::x11
