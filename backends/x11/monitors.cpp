/*
 * Reads the monitors from the X server and recognises the events that tell of their change. A
 * layout is built from RandR's list, or from FLTK's screens when that list is empty, together with
 * the root window's size. No list is kept here, so a caller told of a change has to ask for the
 * layout again.
 */
#include "backends/x11/monitors.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/extensions/Xrandr.h>

#include <vector>

namespace velmor::x11 {

namespace {

std::vector<Monitor> randrMonitors() {
  std::vector<Monitor> found;
  int event = 0, error = 0, major = 0, minor = 0;
  // XRRGetMonitors came with RandR 1.5: version 1.5 gives 1 * 100 + 5 = 105 and passes, 1.4 gives
  // 104 and returns the empty list that sends desktopMonitors to FLTK.
  if (!XRRQueryExtension(fl_display, &event, &error) ||
      !XRRQueryVersion(fl_display, &major, &minor) || major * 100 + minor < 105) {
    return found;
  }
  int count = 0;
  XRRMonitorInfo* monitors =
      XRRGetMonitors(fl_display, RootWindow(fl_display, fl_screen), True, &count);
  // The DPI stays the X screen's: servers often make up an output's millimetres.
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    found.push_back({{m.x, m.y, m.width, m.height}, m.primary != 0, 0});
  }
  if (monitors) XRRFreeMonitors(monitors);
  return found;
}

}  // namespace

std::vector<Monitor> desktopMonitors() {
  std::vector<Monitor> monitors = randrMonitors();
  if (monitors.empty()) {
    for (int i = 0; i < Fl::screen_count(); ++i) {
      int x = 0, y = 0, w = 0, h = 0;
      Fl::screen_xywh(x, y, w, h, i);
      monitors.push_back({{x, y, w, h}, false, 0});
    }
  }
  return monitors;
}

PixelRect wholeDesktop() {
  return {0, 0, DisplayWidth(fl_display, fl_screen), DisplayHeight(fl_display, fl_screen)};
}

MonitorLayout desktopLayout() {
  return layoutMonitors(desktopMonitors(), wholeDesktop());
}

void MonitorWatch::start() {
  int error = 0;
  if (!XRRQueryExtension(fl_display, &eventBase_, &error)) {
    // Negative marks RandR as absent, so that changedBy matches no event against a meaningless
    // base.
    eventBase_ = -1;
    return;
  }
  // The screen's own changes too: FLTK follows the screen's size by them.
  XRRSelectInput(fl_display, RootWindow(fl_display, fl_screen),
                 RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
}

bool MonitorWatch::changedBy(XEvent& event) const {
  if (eventBase_ < 0) return false;
  if (event.type == eventBase_ + RRScreenChangeNotify) {
    // Without this, DisplayWidth and DisplayHeight, and so wholeDesktop, would keep the old size.
    XRRUpdateConfiguration(&event);
    return true;
  }
  return event.type == eventBase_ + RRNotify;
}

}  // namespace velmor::x11
