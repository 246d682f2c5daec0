#pragma once
// How the saver's windows come to the front and have the keys: one of three ways, chosen once as
// the display opens (see the README's table of desktops). On plain X11 nobody manages them
// (unmanaged_front.h); under Xwayland the window manager does (managed_front.h), and under
// weston's, which takes too few requests for that, the saver stands on a window of its own there
// (backends/desktops/weston.h).

#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "platform/monitors.h"
#include "platform/platform.h"

class Fl_Window;

namespace velmor::x11 {

// What a way to the front asks of the backend each time it looks, so that it never holds a
// window that has gone: the host decides the order and which window has the keys.
class FrontWindows {
 public:
  // The top-level windows shown, top first, in the host's order.
  virtual std::vector<::Window> stack() const = 0;
  // The window in front, which is to have the keys (inside any frame); 0: none.
  virtual ::Window keys() const = 0;
  // The saver's top-level window while it is shown, else 0.
  virtual ::Window saver() const = 0;
  // The window system made this window of ours the active one.
  virtual void activated(::Window window) = 0;
  // A key is about to reach this window of ours (one keys() gave): the toolkit's own focus goes
  // to it first, so that the key is the window's and not another's.
  virtual void keysTo(::Window window) = 0;
  // The desktop's monitors changed.
  virtual void monitorsChanged() = 0;

 protected:
  ~FrontWindows() = default;
};

// What the desktop itself does for the front where a window manager manages the saver's windows:
// the usual hints and requests, and the desktop's own ways where it needs them
// (backends/desktops/).
class FrontStrategy;

class DesktopWays {
 public:
  // Once shown: the saver fullscreen over every monitor and above panels, out of the taskbar.
  virtual void hintSaver(Fl_Window* saver, const MonitorLayout& layout) = 0;
  // Asks the window manager to make the window active, as a pager or task list would.
  virtual void requestActivation(Fl_Window* window) = 0;
  // As the saver ends: the keys handed back to `before`, the window that had them when the saver
  // started, where the desktop does not do that by itself. Never waited for.
  virtual void handKeysBack(::Window saver, ::Window before) = 0;
  // Under Xwayland, a way to the front of the desktop's own that takes the usual one's place, or
  // none.
  virtual std::unique_ptr<FrontStrategy> ownFront(FrontWindows& windows) = 0;

 protected:
  ~DesktopWays() = default;
};

// A shown window of ours other than the one being activated.
struct OtherWindow {
  Fl_Window* window = nullptr;
  bool saver = false;
};

// Whether the X server is a Wayland compositor's Xwayland, where the compositor stacks our
// windows among its own and hands out the keys. Needs the display open.
bool underXwayland();

class FrontStrategy {
 public:
  // Needs the display open. `desktop`: the desktop's own ways, for the managed windows.
  static std::unique_ptr<FrontStrategy> choose(FrontWindows& windows, DesktopWays& desktop);
  virtual ~FrontStrategy() = default;

  // Whether the saver draws a tool window's frame itself: nothing else frames its windows.
  virtual bool drawsFrames() const = 0;
  // Whether a drawn frame lies inside the saver's window, rather than being a top-level window
  // of its own.
  virtual bool framesInsideSaver() const { return false; }
  // A window made, before it is first shown; not called for one inside a drawn frame. `layout`:
  // the monitors the saver covers.
  virtual void made(Fl_Window& window, bool saver, const MonitorLayout& layout) = 0;
  // A window has just been shown.
  virtual void shown(Fl_Window& window, const WindowDesign& design, const MonitorLayout& layout,
                     bool saver) = 0;
  // The host brought `window` to the front, to have the keys.
  virtual void activate(Fl_Window& window, bool saver, const std::vector<OtherWindow>& others) = 0;
  // The saver ends now: what the window system is to be told first, never waited for.
  virtual void ending() = 0;
  // An X event before FLTK sees it, which a strategy may send elsewhere; true when it is taken
  // and FLTK must not see it.
  virtual bool event(XEvent& event) = 0;
};

}  // namespace velmor::x11
