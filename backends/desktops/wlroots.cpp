#include "backends/desktops/wlroots.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include "backends/x11/wmhints.h"

namespace velmor::desktops {

namespace {

void focusNow(::Window window) {
  XSetInputFocus(fl_display, window, RevertToParent, CurrentTime);
  XFlush(fl_display);
}

bool viewable(::Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(fl_display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

}  // namespace

WlrootsFocus::~WlrootsFocus() {
  if (watching_) Fl::remove_system_handler(onEvent);
}

bool WlrootsFocus::running() {
  return x11::windowManagerName() == "wlroots wm";
}

int WlrootsFocus::onEvent(void* event, void* self) {
  static_cast<WlrootsFocus*>(self)->seen(*static_cast<const XEvent*>(event));
  return 0;
}

void WlrootsFocus::seen(const XEvent& x) {
  if (!askedFor_) return;
  if (x.type == DestroyNotify && x.xdestroywindow.window == askedFor_) {
    askedFor_ = 0;  // gone (FLTK destroys a window it hides): nothing left to hand the focus to
  } else if (x.type == MapNotify && x.xmap.window == askedFor_ && waitingForMap_) {
    waitingForMap_ = false;
    focusNow(askedFor_);
  } else if ((x.type == FocusIn || x.type == FocusOut) && x.xfocus.mode == NotifyNormal &&
             !waitingForMap_) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(fl_display, &focus, &revert);
    if (focus != askedFor_ && viewable(askedFor_)) focusNow(askedFor_);
  }
}

void WlrootsFocus::keepOn(::Window window) {
  if (!watching_) Fl::add_system_handler(onEvent, this);
  watching_ = true;
  XSync(fl_display, False);
  askedFor_ = window;
  waitingForMap_ = !viewable(window);
  if (!waitingForMap_) focusNow(window);
}

}  // namespace velmor::desktops
