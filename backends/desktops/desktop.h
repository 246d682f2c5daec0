#pragma once
// What the saver asks of the desktop it runs on where a window manager manages its windows: the
// usual hints and requests (backends/x11/wmhints.h), followed by the desktop's own ways where
// one needs them. Each of those is in a file of its own here, marked with a "desktop:" line.

#include <functional>
#include <memory>

#include "backends/desktops/overview.h"
#include "backends/desktops/sway.h"
#include "backends/desktops/wlroots.h"
#include "backends/x11/front.h"
#include "backends/x11/servertime.h"
#include "platform/monitors.h"

namespace velmor::desktops {

class Desktop final : public x11::DesktopWays {
 public:
  explicit Desktop(glib::GlibLoop& glib) : overview_(glib) {}

  // ---- x11::DesktopWays ----
  void hintSaver(Fl_Window* saver, const MonitorLayout& layout) override;
  void requestActivation(Fl_Window* window) override;
  void handKeysBack(::Window saver, ::Window before) override { sway_.focusBack(saver, before); }
  // weston's, where its window manager runs (weston.h).
  std::unique_ptr<x11::FrontStrategy> ownFront(x11::FrontWindows& windows) override;

  // See Overview::keepClosed.
  void keepOverviewClosed(std::function<void()> reactivate);

 private:
  x11::ServerClock clock_;
  Sway sway_;
  WlrootsFocus wlroots_;
  Overview overview_;
};

}  // namespace velmor::desktops
