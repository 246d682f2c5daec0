#pragma once
// In front with the keys, without asking the window manager: the windows are override-redirect
// (no window manager moves, floats, restacks or refocuses them), raised again whenever another
// window comes over them, the keys handed to the window in front by the saver itself and held
// for it by a keyboard grab. This is how X11 screen savers and lockers stay in front; it holds
// under any window manager and under none.

#include <vector>

#include "backends/x11/front.h"

namespace velmor::fltk {

class UnmanagedFront final : public FrontStrategy {
 public:
  explicit UnmanagedFront(FrontWindows& windows) : windows_(windows) {}

  bool drawsFrames() const override { return true; }
  void made(Fl_Window& window, bool saver) override;
  // From the first show on: the stack stays above every other window, the keys stay with the
  // window in front, and the keyboard is grabbed (tried again until it can be had: a menu or
  // another client may hold a grab for a moment). Nothing here blocks for longer than a round
  // trip.
  void shown(Fl_Window& window, const WindowDesign& design, const MonitorLayout& layout,
             bool saver) override;
  // The order or the window with the keys changed: restacks and refocuses now.
  void activate(Fl_Window& window, bool saver, const std::vector<OtherWindow>& others) override;
  bool event(const XEvent& event) override;

 private:
  // Restacks only when something is over ours, and not more often than another client that
  // does the same would make a loop of it.
  void look();
  void lookSoon();
  static void lookRegularly(void* data);
  void restack(const std::vector<::Window>& stack);
  bool covered(const std::vector<::Window>& stack) const;
  bool ours(::Window window) const;
  void focus();
  void grab();
  void grabSoon();
  double now() const;

  FrontWindows& windows_;
  bool keeping_ = false;
  bool lookQueued_ = false;
  bool grabbed_ = false;
  bool grabRetryQueued_ = false;
  double nextRestackAllowed_ = 0;
  std::vector<double> recentRestacks_;
};

}  // namespace velmor::fltk
