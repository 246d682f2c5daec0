/*
 * Finds out once whether the X server is Xwayland and picks the way to the front by the answer.
 * Under Xwayland the desktop may supply its own strategy, with ManagedFront as the fallback;
 * elsewhere it is UnmanagedFront. The display must be open before either public function is
 * called.
 */
#include "backends/x11/front.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/extensions/Xrandr.h>

#include <string_view>

#include "backends/x11/managed_front.h"
#include "backends/x11/unmanaged_front.h"

namespace velmor::x11 {

namespace {

// Newer Xwayland has an extension of its own; every one names its RandR outputs so.
bool askWhetherXwayland() {
  int opcode = 0, event = 0, error = 0;
  if (XQueryExtension(fl_display, "XWAYLAND", &opcode, &event, &error)) return true;
  bool xwayland = false;
  const ::Window root = RootWindow(fl_display, fl_screen);
  if (XRRScreenResources* screen = XRRGetScreenResourcesCurrent(fl_display, root)) {
    for (int i = 0; i < screen->noutput && !xwayland; ++i) {
      if (XRROutputInfo* output = XRRGetOutputInfo(fl_display, screen, screen->outputs[i])) {
        // The name is measured by nameLen, and only its start is compared, so XWAYLAND0 and
        // XWAYLAND1 both match.
        xwayland = std::string_view(output->name, static_cast<std::size_t>(output->nameLen))
                       .starts_with("XWAYLAND");
        XRRFreeOutputInfo(output);
      }
    }
    XRRFreeScreenResources(screen);
  }
  return xwayland;
}

}  // namespace

bool underXwayland() {
  // The first call makes the round trips and later ones reuse its answer, so that call must not
  // come before the display is open.
  static const bool xwayland = askWhetherXwayland();  // the server stays what it is
  return xwayland;
}

std::unique_ptr<FrontStrategy> FrontStrategy::choose(FrontWindows& windows, DesktopWays& desktop) {
  if (underXwayland()) {
    if (std::unique_ptr<FrontStrategy> own = desktop.ownFront(windows)) return own;
    return std::make_unique<ManagedFront>(windows, desktop);
  }
  return std::make_unique<UnmanagedFront>(windows);
}

}  // namespace velmor::x11
