#include "platform/monitors.h"

#include <algorithm>

namespace velmor {

MonitorLayout layoutMonitors(std::span<const Monitor> monitors, PixelRect fallback) {
  const Monitor* primary = nullptr;
  int left = 0, top = 0, right = 0, bottom = 0;
  for (const Monitor& m : monitors) {
    if (m.rect.width <= 0 || m.rect.height <= 0) continue;
    if (!primary) {
      primary = &m;
      left = m.rect.x;
      top = m.rect.y;
      right = m.rect.x + m.rect.width;
      bottom = m.rect.y + m.rect.height;
    } else if (m.primary && !primary->primary) {
      primary = &m;
    }
    left = std::min(left, m.rect.x);
    top = std::min(top, m.rect.y);
    right = std::max(right, m.rect.x + m.rect.width);
    bottom = std::max(bottom, m.rect.y + m.rect.height);
  }
  if (!primary) return {fallback, {0, 0, fallback.width, fallback.height}, 0};
  const PixelRect& p = primary->rect;
  // 1920x1080 monitors at x = -1920 and, marked primary, x = 0 give surface {-1920, 0, 3840, 1080}
  // and primary {1920, 0, 1920, 1080}.
  return {{left, top, right - left, bottom - top},
          {p.x - left, p.y - top, p.width, p.height},
          primary->dpi};
}

bool wholeOnOneMonitor(std::span<const Monitor> monitors, PixelRect fallback, PixelRect window) {
  const auto holds = [&window](const PixelRect& m) {
    return window.x >= m.x && window.y >= m.y && window.x + window.width <= m.x + m.width &&
           window.y + window.height <= m.y + m.height;
  };
  bool any = false;
  for (const Monitor& m : monitors) {
    if (m.rect.width <= 0 || m.rect.height <= 0) continue;
    any = true;
    if (holds(m.rect)) return true;
  }
  return !any && holds(fallback);
}

}  // namespace velmor
