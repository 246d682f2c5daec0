#pragma once
// In front with the keys, without asking the window manager: the windows are override-redirect
// (no window manager moves, floats, restacks or refocuses them), raised again whenever another
// window comes over them, and the keys held by a keyboard grab and handed to the window in front
// in the host's order. The X focus is never moved: when the saver ends, the keys are where the
// user left them, as the window manager believes. This is how X11 screen savers and lockers stay
// in front; it holds under any window manager and under none.

#include <vector>

#include "backends/x11/front.h"
#include "backends/x11/keygrab.h"
#include "backends/x11/monitors.h"
#include "backends/x11/stacking.h"

namespace velmor::x11 {

class UnmanagedFront final : public FrontStrategy {
 public:
  explicit UnmanagedFront(FrontWindows& windows) : windows_(windows), keys_(windows) {}

  bool drawsFrames() const override { return true; }
  void made(Fl_Window& window, bool saver, const MonitorLayout& layout) override;
  // From the first show on: the stack stays above every other window and the keyboard is
  // grabbed (taken as soon as another client lets it go: a menu may hold it for a while), all
  // by what the server reports, never by looking regularly. Nothing here blocks for longer than
  // a round trip.
  void shown(Fl_Window& window, const WindowDesign& design, const MonitorLayout& layout,
             bool saver) override;
  // The order or the window in front changed: restacks now.
  void activate(Fl_Window& window, bool saver, const std::vector<OtherWindow>& others) override;
  // Nothing to hand back: the X focus never moved, and the grab ends with the connection.
  void ending() override {}
  bool event(XEvent& event) override;

 private:
  // What lies over ours, as the server's stacking order has it.
  Cover covered(const std::vector<::Window>& stack) const;
  // Restacks only when something is over ours, and against another override-redirect window
  // not more often than would make a loop of it.
  void look();
  static void lookNow(void* data);
  // A window of another client's, override-redirect or not, was mapped or restacked.
  void lookSoon(bool overrideRedirect);
  void restack(const std::vector<::Window>& stack);
  bool ours(::Window window) const;
  void monitorsSoon();

  FrontWindows& windows_;
  KeyGrab keys_;
  MonitorWatch monitors_;
  bool keeping_ = false;
  bool lookQueued_ = false;
  double lookAt_ = 0;  // when the look queued is due
  bool monitorsQueued_ = false;
  double nextRestackAllowed_ = 0;
  std::vector<double> recentFights_;  // restacks over override-redirect windows
  double fightingUntil_ = 0;
};

}  // namespace velmor::x11
