#pragma once
// desktop: weston
// weston 10's X window manager ("Weston WM") takes neither the "above" state nor an activation
// request nor a request to span several outputs; it shows fullscreen windows above every other
// one (panels too), and an activated ordinary window lowers them below it. What it does do: a
// window made with an output's exact place and size, undecorated, is fullscreen on that output
// and activated (which gives Xwayland the keys); and a utility window transient for another is
// shown just above it, in its layer, wherever the two windows were made relative to each other
// (a frame's margin around it), and is never activated.
//
// So the saver stands on an anchor there: a black window of its own, fullscreen on the primary
// output. The saver's black window is a utility window transient for it, made so that weston
// shows it over the whole desktop, every output; the dialog's frame, drawn by the saver, lies
// inside the saver's window, so that nothing of weston's stacks or activates it. The keys are
// held by a keyboard grab, as on X11, for as long as the anchor has weston's keyboard.

#include <X11/Xlib.h>

#include "backends/x11/front.h"
#include "backends/x11/keygrab.h"

namespace velmor::desktops {

class WestonFront final : public x11::FrontStrategy {
 public:
  explicit WestonFront(x11::FrontWindows& windows) : windows_(windows), keys_(windows) {}
  ~WestonFront() override;
  WestonFront(const WestonFront&) = delete;
  WestonFront& operator=(const WestonFront&) = delete;

  // Whether the window manager is weston's.
  static bool running();

  bool drawsFrames() const override { return true; }
  bool framesInsideSaver() const override { return true; }
  // The saver's window: the anchor is shown first, and waited for (a second at most) until
  // weston has activated it.
  void made(Fl_Window& window, bool saver, const MonitorLayout& layout) override;
  void shown(Fl_Window& window, const WindowDesign& design, const MonitorLayout& layout,
             bool saver) override;
  void activate(Fl_Window& window, bool saver,
                const std::vector<x11::OtherWindow>& others) override;
  // The anchor goes with the saver's other windows as the program ends; weston then gives the
  // keys to the window that had them before.
  void ending() override {}
  bool event(XEvent& event) override;

 private:
  void showAnchor(const PixelRect& output, int x, int y);
  void waitUntilActivated();

  x11::FrontWindows& windows_;
  x11::KeyGrab keys_;
  ::Window anchor_ = 0;
  bool keeping_ = false;  // from the saver's first show on
  // Asked for before the saver's window is shown: its properties then follow its map request
  // with no round trip in between, before weston looks at them.
  enum { kWindowType, kUtility, kState, kFullscreen, kSkipTaskbar, kSkipPager, kMotif, kAtoms };
  Atom atoms_[kAtoms] = {};
};

}  // namespace velmor::desktops
