#include "backends/x11/unmanaged_front.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <string>

#include "backends/x11/stacking.h"
#include "backends/x11/wmhints.h"
#include "services/linux/clock.h"

namespace velmor::x11 {

namespace {

// A managed window comes over ours only through the window manager, once per request of its
// program's, so restacking over it at once, every time, makes no loop. Another override-redirect
// window that keeps itself on top the way we do (another program's saver or locker) would
// restack against us forever: between two restacks over such windows kRestackGap at least, and
// after this many within kFightSpan, one a second at most, until such a window has left ours
// alone for kFightSpan.
constexpr double kRestackGap = 0.05;
constexpr int kFightRestacks = 10;
constexpr double kFightSpan = 2.0;
constexpr double kFightGap = 1.0;
constexpr unsigned kMostForeignAbove = 16;  // windows above ours looked at one by one

::Window rootWindow() {
  return RootWindow(fl_display, fl_screen);
}

}  // namespace

void UnmanagedFront::made(Fl_Window& window, bool /*saver*/, const MonitorLayout& /*layout*/) {
  window.set_override();
}

void UnmanagedFront::shown(Fl_Window& window, const WindowDesign& design,
                           const MonitorLayout& /*layout*/, bool /*saver*/) {
  nameUnmanaged(&window, std::string(design.caption));
  if (keeping_) return;
  keeping_ = true;
  XWindowAttributes attributes{};
  XGetWindowAttributes(fl_display, rootWindow(), &attributes);
  XSelectInput(fl_display, rootWindow(), attributes.your_event_mask | SubstructureNotifyMask);
  monitors_.start();
}

void UnmanagedFront::activate(Fl_Window& /*window*/, bool /*saver*/,
                              const std::vector<OtherWindow>& /*others*/) {
  if (!keeping_) return;
  restack(windows_.stack());
  keys_.take();
  XFlush(fl_display);
}

bool UnmanagedFront::ours(::Window window) const {
  const std::vector<::Window> stack = windows_.stack();
  return std::find(stack.begin(), stack.end(), window) != stack.end();
}

bool UnmanagedFront::event(XEvent& x) {
  if (!keeping_) return false;
  if (monitors_.changedBy(x)) {
    monitorsSoon();
    return false;  // FLTK follows the screen's size too
  }
  switch (x.type) {
    // What can put another window over ours: a top-level window mapped, raised or restacked.
    case ConfigureNotify:
      if (x.xconfigure.event == rootWindow() && !ours(x.xconfigure.window)) {
        lookSoon(x.xconfigure.override_redirect);
      }
      return false;
    case MapNotify:
      if (x.xmap.event == rootWindow() && !ours(x.xmap.window)) lookSoon(x.xmap.override_redirect);
      return keys_.event(x);  // the saver's window mapped: a grab may wait for it
    case CirculateNotify:
      lookSoon(false);
      return false;
    // The X focus is the user's, never ours: the only focus events our windows see are our
    // grab's.
    default:
      return keys_.event(x);
  }
}

// Which viewable window of another client lies above one of ours (a managed one, or one that
// no window manager manages either), or whether ours are out of order.
Cover UnmanagedFront::covered(const std::vector<::Window>& stack) const {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(fl_display, rootWindow(), &root, &parent, &children, &count)) {
    return Cover::Nothing;
  }
  const std::vector<XWindow> listed(children, children + count);
  if (children) XFree(children);
  return x11::covered(
      listed, stack,
      [](XWindow w) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(fl_display, w, &attributes) ||
            attributes.map_state != IsViewable) {
          return Cover::Nothing;
        }
        return attributes.override_redirect ? Cover::Unmanaged : Cover::Managed;
      },
      kMostForeignAbove);
}

void UnmanagedFront::restack(const std::vector<::Window>& stack) {
  if (stack.empty()) return;
  XRaiseWindow(fl_display, stack.front());
  if (stack.size() > 1) {
    std::vector<::Window> order = stack;
    XRestackWindows(fl_display, order.data(), static_cast<int>(order.size()));
  }
}

void UnmanagedFront::look() {
  lookQueued_ = false;
  const std::vector<::Window> stack = windows_.stack();
  const Cover cover = covered(stack);
  const double t = steady::seconds();
  if (cover == Cover::Unmanaged && t < nextRestackAllowed_) {
    lookSoon(true);  // within the gap after the last restack over such a window
  } else if (cover != Cover::Nothing) {
    restack(stack);
    if (cover == Cover::Unmanaged) {
      std::erase_if(recentFights_, [t](double at) { return at < t - kFightSpan; });
      recentFights_.push_back(t);
      if (static_cast<int>(recentFights_.size()) > kFightRestacks || t < fightingUntil_) {
        fightingUntil_ = t + kFightSpan;
      }
      nextRestackAllowed_ = t + (t < fightingUntil_ ? kFightGap : kRestackGap);
    }
  }
  XFlush(fl_display);
}

void UnmanagedFront::lookNow(void* data) {
  static_cast<UnmanagedFront*>(data)->look();
}

// What a managed window's move puts over ours is looked at once the loop is free; what another
// override-redirect window's does, once the gap after the last restack over one is over.
void UnmanagedFront::lookSoon(bool overrideRedirect) {
  const double t = steady::seconds();
  const double at = overrideRedirect ? std::max(t, nextRestackAllowed_) : t;
  if (lookQueued_ && lookAt_ <= at) return;
  if (lookQueued_) Fl::remove_timeout(lookNow, this);
  lookQueued_ = true;
  lookAt_ = at;
  Fl::add_timeout(at - t, lookNow, this);
}

// RandR reports one change as several events, which come in one batch: the layout is read
// once they are all in.
void UnmanagedFront::monitorsSoon() {
  if (monitorsQueued_) return;
  monitorsQueued_ = true;
  Fl::add_timeout(
      0.0,
      [](void* data) {
        auto* self = static_cast<UnmanagedFront*>(data);
        self->monitorsQueued_ = false;
        self->windows_.monitorsChanged();
        XFlush(fl_display);
      },
      this);
}

}  // namespace velmor::x11
