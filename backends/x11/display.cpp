#include "backends/x11/display.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/linux/standard_streams.h"

namespace velmor::x11 {

namespace {

int displayLost(Display*) {
  stdio::writeDiagnostic("velmor: the X display is gone; the saver ends\n");
  std::_Exit(1);
}

int firstErrorSaid(Display* display, XErrorEvent* error) {
  static bool said = false;  // Xlib gives the handler nothing of ours to keep it in
  if (said) return 0;
  said = true;
  char text[128] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  char request[64] = "";
  const std::string number = std::to_string(error->request_code);
  XGetErrorDatabaseText(display, "XRequest", number.c_str(), number.c_str(), request,
                        sizeof request);
  char line[320];
  const int length = std::snprintf(line, sizeof line,
                                   "velmor: X error %s in %s (resource 0x%lx); more go unsaid\n",
                                   text, request, error->resourceid);
  if (length > 0) {
    stdio::writeDiagnostic(std::string_view(
        line, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1)));
  }
  return 0;
}

}  // namespace

void endWithTheDisplay() {
  XSetIOErrorHandler(displayLost);
}

void sayTheFirstXError() {
  XSetErrorHandler(firstErrorSaid);
}

}  // namespace velmor::x11
