#pragma once
// Where the saver's surface lies on a desktop of several monitors: it covers every one of them,
// while the forms see one screen, the primary monitor. Pure arithmetic in device pixels, so each
// native platform feeds it what its system reports.

#include <span>

#include "platform/geometry.h"

namespace velmor {

struct Monitor {
  PixelRect rect;  // in desktop pixels; the desktop's origin may lie on any monitor
  bool primary = false;
  int dpi = 0;  // 0: the system does not tell this monitor's own DPI
};

struct MonitorLayout {
  PixelRect surface;  // in desktop pixels: the smallest rectangle that holds every monitor
  PixelRect primary;  // the forms' screen, relative to the surface's top left corner
  int dpi = 0;        // the primary's, 0 when not known

  friend bool operator==(const MonitorLayout&, const MonitorLayout&) = default;
};

// The primary is the monitor marked primary, else the first one listed. Monitors of no size are
// left out; with none left, the whole of `fallback` is the one monitor.
MonitorLayout layoutMonitors(std::span<const Monitor> monitors, PixelRect fallback);

// Whether `window` lies wholly on one of the monitors (those of no size left out; with none
// left, on `fallback`): no part of it off every screen, and none of it split between two.
bool wholeOnOneMonitor(std::span<const Monitor> monitors, PixelRect fallback, PixelRect window);

}  // namespace velmor
