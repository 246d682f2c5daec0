#pragma once
// What the saver asks of the desktop it runs on where a window manager manages its windows: the
// usual hints and requests (backends/x11/wmhints.h), followed by the desktop's own ways where
// one needs them. Each of those is in a file of its own here, marked with a "desktop:" line.

#include <functional>

#include "backends/desktops/overview.h"
#include "backends/desktops/sway.h"
#include "backends/desktops/wlroots.h"
#include "backends/x11/servertime.h"
#include "platform/monitors.h"

class Fl_Window;

namespace velmor::desktops {

class Desktop {
 public:
  explicit Desktop(fltk::GlibLoop& glib) : overview_(glib) {}

  // Once shown: the saver fullscreen over every monitor and above panels, out of the taskbar.
  void hintSaver(Fl_Window* saver, const MonitorLayout& layout);
  // Asks the window manager to make the window active, as a pager or task list would.
  void requestActivation(Fl_Window* window);
  // See Overview::keepClosed.
  void keepOverviewClosed(std::function<void()> reactivate);
  // As the saver ends: the keys handed back to `before`, the window that had them when the saver
  // started, where the desktop does not do that by itself. Never waited for.
  void handKeysBack(::Window saver, ::Window before) { sway_.focusBack(saver, before); }

 private:
  x11::ServerClock clock_;
  Sway sway_;
  WlrootsFocus wlroots_;
  Overview overview_;
};

}  // namespace velmor::desktops
