#pragma once
// In front where a window manager manages the saver's windows (under Xwayland): the compositor
// stacks X windows among its Wayland clients and hands out the keys, and an X keyboard grab
// holds only within Xwayland. The windows ask for fullscreen and above, and for activation.

#include "backends/x11/front.h"

namespace velmor::x11 {

class ManagedFront final : public FrontStrategy {
 public:
  ManagedFront(FrontWindows& windows, DesktopWays& desktop)
      : windows_(windows), desktop_(desktop) {}

  bool drawsFrames() const override { return false; }
  void made(Fl_Window& window, bool saver, const MonitorLayout& layout) override;
  void shown(Fl_Window& window, const WindowDesign& design, const MonitorLayout& layout,
             bool saver) override;
  void activate(Fl_Window& window, bool saver, const std::vector<OtherWindow>& others) override;
  void ending() override;
  bool event(XEvent& event) override;

 private:
  FrontWindows& windows_;
  DesktopWays& desktop_;
  bool madeOnce_ = false;
  ::Window before_ = 0;  // the window with the keys before the saver's were made
};

}  // namespace velmor::x11
