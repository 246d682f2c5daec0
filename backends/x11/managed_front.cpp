#include "backends/x11/managed_front.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include "backends/x11/wmhints.h"

namespace velmor::x11 {

void ManagedFront::made(Fl_Window& window, bool saver, const MonitorLayout& /*layout*/) {
  // Before anything of ours is mapped, and so focused.
  if (!madeOnce_) {
    madeOnce_ = true;
    int revert = 0;
    XGetInputFocus(fl_display, &before_, &revert);
    if (before_ == PointerRoot) before_ = 0;
  }
  // Made transient for the saver shown before it, from its first map (see tieDialogToSaver).
  if (!saver) window.set_non_modal();
}

void ManagedFront::shown(Fl_Window& window, const WindowDesign& design, const MonitorLayout& layout,
                         bool saver) {
  if (saver) {
    desktop_.hintSaver(&window, layout);
  } else {
    hintDialog(&window, design);
  }
}

void ManagedFront::activate(Fl_Window& window, bool saver, const std::vector<OtherWindow>& others) {
  for (const OtherWindow& other : others) {
    if (saver) tieDialogToSaver(other.window, &window, false);
    if (other.saver) tieDialogToSaver(&window, other.window, true);
  }
  const ::Window xid = fl_xid(&window);
  XRaiseWindow(fl_display, xid);
  if (windowManagerRunning()) {
    desktop_.requestActivation(&window);
  } else {
    // With nobody to hand out the focus, take it, once the window can have it.
    XSync(fl_display, False);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(fl_display, xid, &attributes) && attributes.map_state == IsViewable) {
      XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
    }
  }
  XFlush(fl_display);
}

void ManagedFront::ending() {
  if (const ::Window saver = windows_.saver()) desktop_.handKeysBack(saver, before_);
}

// Sees the focus arrive at a window before FLTK does, as the window manager sees it.
bool ManagedFront::event(XEvent& event) {
  if (event.type == FocusIn && event.xfocus.mode != NotifyGrab)
    windows_.activated(event.xfocus.window);
  return false;
}

}  // namespace velmor::x11
