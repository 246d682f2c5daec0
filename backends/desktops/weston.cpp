#include "backends/desktops/weston.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <string>

#include "backends/x11/wmhints.h"
#include "services/linux/clock.h"

namespace velmor::desktops {

namespace {

// The shadow weston's X window manager draws around a window it frames without decorations:
// the window lies this far inside its frame.
constexpr int kFrameMargin = 32;
// How long the saver's window waits for weston to activate the anchor, which it does at once
// where there is a keyboard: a compositor with no seat at all never does.
constexpr std::int64_t kActivationWaitMs = 1000;

}  // namespace

WestonFront::~WestonFront() {
  if (anchor_) XDestroyWindow(fl_display, anchor_);
}

bool WestonFront::running() {
  return x11::windowManagerName() == "Weston WM";
}

void WestonFront::made(Fl_Window& window, bool saver, const MonitorLayout& layout) {
  if (!saver || anchor_) return;
  const char* names[kAtoms] = {"_NET_WM_WINDOW_TYPE",        "_NET_WM_WINDOW_TYPE_UTILITY",
                               "_NET_WM_STATE",              "_NET_WM_STATE_FULLSCREEN",
                               "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                               "_MOTIF_WM_HINTS"};
  XInternAtoms(fl_display, const_cast<char**>(names), kAtoms, False, atoms_);
  const PixelRect& surface = layout.surface;
  const PixelRect primary{surface.x + layout.primary.x, surface.y + layout.primary.y,
                          layout.primary.width, layout.primary.height};
  // FLTK pulls a new window that does not fit its monitor onto it: a pixel narrower than the
  // primary output, the saver's window is made where it is told, and weston does not take it
  // for a program that fills the output by its size. It gets its own size once shown.
  window.resize(primary.x, primary.y, primary.width - 1, primary.height);
  // weston shows the saver's frame where it shows the anchor, moved by as much as the saver's
  // window was made away from the anchor, and the window a margin inside its frame: the anchor
  // made here puts the saver's window at the desktop's top left.
  showAnchor(primary, 2 * primary.x - surface.x + kFrameMargin,
             2 * primary.y - surface.y + kFrameMargin);
  waitUntilActivated();
}

// Black, undecorated, made with the output's size and told it stands at the output's place:
// fullscreen there (both the state and by its size, which tells weston the output).
void WestonFront::showAnchor(const PixelRect& output, int x, int y) {
  const ::Window root = RootWindow(fl_display, fl_screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(fl_display, fl_screen);
  attributes.event_mask = FocusChangeMask;
  anchor_ = XCreateWindow(fl_display, root, x, y, static_cast<unsigned>(output.width),
                          static_cast<unsigned>(output.height), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  if (XSizeHints* size = XAllocSizeHints()) {
    size->flags = USPosition | USSize | PMinSize | PMaxSize;
    size->x = output.x;
    size->y = output.y;
    size->width = size->min_width = size->max_width = output.width;
    size->height = size->min_height = size->max_height = output.height;
    XSetWMNormalHints(fl_display, anchor_, size);
    XFree(size);
  }
  constexpr long kDecorations = 1L << 1;
  long motif[5] = {kDecorations, 0, 0, 0, 0};
  XChangeProperty(fl_display, anchor_, atoms_[kMotif], atoms_[kMotif], 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  Atom states[] = {atoms_[kFullscreen], atoms_[kSkipTaskbar], atoms_[kSkipPager]};
  XChangeProperty(fl_display, anchor_, atoms_[kState], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 3);
  XMapWindow(fl_display, anchor_);
  XFlush(fl_display);
}

// weston's window manager raises the frame of the window it activates in X's stacking, by which
// Xwayland tells which window the pointer is on (in X, the frame of an ordinary window stands at
// the root's top left, a fullscreen one's at its output's): shown before that, the saver's
// window would lie under the anchor's frame there, and lose the pointer to it.
void WestonFront::waitUntilActivated() {
  const std::int64_t deadline = steady::milliseconds() + kActivationWaitMs;
  for (;;) {
    XEvent event;
    if (XCheckTypedWindowEvent(fl_display, anchor_, FocusIn, &event)) return;
    const std::int64_t left = deadline - steady::milliseconds();
    if (left <= 0) return;
    pollfd readable{ConnectionNumber(fl_display), POLLIN, 0};
    poll(&readable, 1, static_cast<int>(left));
  }
}

void WestonFront::shown(Fl_Window& window, const WindowDesign& design,
                        const MonitorLayout& /*layout*/, bool saver) {
  keeping_ = true;
  if (!saver) {
    x11::nameUnmanaged(&window, std::string(design.caption));  // FLTK names top-level windows
    return;
  }
  // A utility window transient for the anchor, neither fullscreen nor above.
  const ::Window xid = fl_xid(&window);
  XSetTransientForHint(fl_display, xid, anchor_);
  XChangeProperty(fl_display, xid, atoms_[kWindowType], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atoms_[kUtility]), 1);
  Atom states[] = {atoms_[kSkipTaskbar], atoms_[kSkipPager]};
  XChangeProperty(fl_display, xid, atoms_[kState], XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(states), 2);
  XFlush(fl_display);
}

void WestonFront::activate(Fl_Window& /*window*/, bool saver,
                           const std::vector<x11::OtherWindow>& /*others*/) {
  if (!keeping_) return;
  // The dialog's frame, inside the saver's window, over what else lies there.
  const std::vector<::Window> stack = windows_.stack();
  if (!saver && !stack.empty()) XRaiseWindow(fl_display, stack.front());
  keys_.take();
  XFlush(fl_display);
}

bool WestonFront::event(XEvent& event) {
  return keeping_ && keys_.event(event);
}

}  // namespace velmor::desktops
