#include "backends/x11/display.h"

#include <X11/Xlib.h>

#include <cstdlib>

#include "services/linux/standard_streams.h"

namespace velmor::fltk {

namespace {

int displayLost(Display*) {
  stdio::writeDiagnostic("velmor: the X display is gone; the saver ends\n");
  std::_Exit(1);
}

}  // namespace

void endWithTheDisplay() {
  XSetIOErrorHandler(displayLost);
}

}  // namespace velmor::fltk
