#pragma once
// When the periodic timers of a native platform's windows tick next. Tick n of a timer is due at
// its start + n x period, whatever the lateness of earlier ticks, so timers never drift.

#include <cstdint>

#include "platform/platform.h"

namespace velmor {

template <typename Window>
struct DueTick {
  Window* window = nullptr;  // none: no timer runs
  int control = -1;
  std::int64_t atMs = 0;
};

// The earliest tick of every timer on a loaded window; ties go to the window, then the control,
// made first. `windows` holds its windows by pointer, each with `loaded` and `controls`, each
// control with its `design`, `timerStartMs` and `ticks`.
template <typename Windows>
auto nextDueTick(const Windows& windows) {
  DueTick<typename Windows::value_type::element_type> next;
  for (const auto& window : windows) {
    if (!window->loaded) continue;
    for (int c = 0; c < static_cast<int>(window->controls.size()); ++c) {
      const auto& control = window->controls[c];
      if (control.design->kind != ControlKind::Timer) continue;
      const std::int64_t at =
          control.timerStartMs + (control.ticks + 1) * control.design->intervalMs;
      if (!next.window || at < next.atMs) next = {window.get(), c, at};
    }
  }
  return next;
}

}  // namespace velmor
