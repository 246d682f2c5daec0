#pragma once
// In front with the keys, without asking the window manager: the windows are override-redirect
// (no window manager moves, floats, restacks or refocuses them), raised again whenever another
// window comes over them, the keys handed to the window in front by the saver itself and held
// for it by a keyboard grab. This is how X11 screen savers and lockers stay in front; it holds
// under any window manager and under none.

#include <X11/Xlib.h>

#include <functional>
#include <vector>

namespace velmor::x11 {

// Whether the saver keeps its windows in front itself. Not under Xwayland: there the compositor
// stacks X windows among its Wayland clients and hands out the keys, and an X keyboard grab
// holds only within Xwayland (see the README's table of desktops).
bool keepsFrontItself();

// What the keeper asks of the backend each time it looks, so that it never holds a window
// that has gone: the host decides the order and who has the keys.
struct FrontWindows {
  std::function<std::vector<::Window>()> stack;  // the top-level windows shown, top first
  std::function<::Window()> keys;                // the window to have the keys; 0: none
  std::function<::Window()> grab;                // the window that holds the keyboard grab
};

// From now on: the stack stays above every other window, the keys stay with `keys`, and the
// keyboard is grabbed (tried again until it can be had: a menu or another client may hold a
// grab for a moment). Call once; nothing here ever blocks for longer than a round trip.
void keepInFront(FrontWindows windows);

// The order or the window with the keys changed: restacks and refocuses now.
void frontChanged();

}  // namespace velmor::x11
