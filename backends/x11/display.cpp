#include "backends/x11/display.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>

namespace velmor::x11 {

namespace {

int displayLost(Display*) {
  static constexpr char kLine[] = "velmor: the X display is gone; the saver ends\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  std::_Exit(1);
}

}  // namespace

void endWithTheDisplay() {
  XSetIOErrorHandler(displayLost);
}

}  // namespace velmor::x11
