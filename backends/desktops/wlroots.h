#pragma once
// desktop: wlroots
// The X window manager of wlroots compositors ("wlroots wm") only marks a window that asks for
// activation as urgent, and the compositor still moves the focus on its own: to the saver as it
// maps it, to none as the dialog goes. Where nothing better is offered (sway's IPC is), the saver
// hands the focus between its own windows: the window asked for last takes it back.

#include <X11/Xlib.h>

namespace velmor::desktops {

class WlrootsFocus {
 public:
  WlrootsFocus() = default;
  ~WlrootsFocus();
  WlrootsFocus(const WlrootsFocus&) = delete;
  WlrootsFocus& operator=(const WlrootsFocus&) = delete;

  // Whether the window manager is wlroots' own.
  static bool running();

  // The focus goes to `window` now, or as soon as it is mapped, and comes back to it whenever
  // the compositor moves it elsewhere, until another window is asked for or it is destroyed.
  void keepOn(::Window window);

 private:
  static int onEvent(void* event, void* self);
  void seen(const XEvent& event);

  bool watching_ = false;
  ::Window askedFor_ = 0;  // the window asked for last; 0: none
  bool waitingForMap_ = false;
};

}  // namespace velmor::desktops
