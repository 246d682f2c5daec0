#include "backends/x11/display.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "backends/x11/refusals.h"
#include "services/linux/standard_streams.h"

// Xlib's interface for extensions, for the list of those initialised on a connection. Last: it
// defines min() and max() as macros, which the standard headers must not meet.
#include <X11/Xlibint.h>

namespace velmor::x11 {

namespace {

int displayLost(Display*) {
  stdio::writeDiagnostic("velmor: the X display is gone; the saver ends\n");
  std::_Exit(1);
}

// The extension with the major opcode `major` among those initialised on this connection, which
// every extension request sent on it went through; the handler may send no request to ask.
std::string_view extensionOf(Display* display, int major) {
  for (const _XExtension* e = display->ext_procs; e; e = e->next) {
    if (e->codes.major_opcode == major && e->name) return e->name;
  }
  return {};
}

int firstErrorSaid(Display* display, XErrorEvent* error) {
  static bool said = false;  // Xlib gives the handler nothing of ours to keep it in
  if (said) return 0;
  said = true;
  char text[128] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  const std::string request = failedRequest(
      error->request_code, error->minor_code, extensionOf(display, error->request_code),
      [display](const std::string& key) {
        char name[128] = "";
        XGetErrorDatabaseText(display, "XRequest", key.c_str(), "", name, sizeof name);
        return std::string(name);
      });
  char line[400];
  const int length = std::snprintf(line, sizeof line,
                                   "velmor: X error %s in %s (resource 0x%lx); more go unsaid\n",
                                   text, request.c_str(), error->resourceid);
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
