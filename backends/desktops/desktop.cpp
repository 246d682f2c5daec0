#include "backends/desktops/desktop.h"

#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <utility>

#include "backends/desktops/weston.h"
#include "backends/x11/wmhints.h"

namespace velmor::desktops {

void Desktop::hintSaver(Fl_Window* saver, const MonitorLayout& layout) {
  x11::hintSaver(saver, layout);
  sway_.spanEveryOutput(saver);
}

void Desktop::requestActivation(Fl_Window* window) {
  x11::requestActivation(window, clock_.now());
  // The client may hand the focus between its own windows where the window manager only marks
  // the request urgent; sway takes it over its IPC instead.
  if (Sway::running()) {
    sway_.focus(window);
  } else if (WlrootsFocus::running()) {
    wlroots_.keepOn(fl_xid(window));
  }
}

void Desktop::keepOverviewClosed(std::function<void()> reactivate) {
  overview_.keepClosed(std::move(reactivate));
}

std::unique_ptr<x11::FrontStrategy> Desktop::ownFront(x11::FrontWindows& windows) {
  if (WestonFront::running()) return std::make_unique<WestonFront>(windows);
  return nullptr;
}

}  // namespace velmor::desktops
