#include "backends/x11/unmanaged_front.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <string>

#include "backends/x11/wmhints.h"

namespace velmor::fltk {

namespace {

constexpr double kLookSeconds = 1.0;       // a look even when nothing was reported
constexpr double kGrabRetrySeconds = 0.1;  // while another client holds a grab
constexpr double kRestackGap = 0.05;       // between restacks another window made necessary
// Another client that keeps itself on top the same way (a second saver) would restack against
// us forever: after this many restacks within kBusyWindow, one a second at most.
constexpr int kBusyRestacks = 10;
constexpr double kBusyWindow = 2.0;
constexpr double kBusyGap = 1.0;
constexpr unsigned kMostForeignAbove = 16;  // windows above ours looked at one by one

::Window rootWindow() {
  return RootWindow(fl_display, fl_screen);
}

bool viewable(::Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(fl_display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

}  // namespace

double UnmanagedFront::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void UnmanagedFront::made(Fl_Window& window, bool /*saver*/) {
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
  Fl::add_timeout(kLookSeconds, lookRegularly, this);
}

void UnmanagedFront::lookRegularly(void* data) {
  static_cast<UnmanagedFront*>(data)->lookSoon();
  Fl::repeat_timeout(kLookSeconds, lookRegularly, data);
}

void UnmanagedFront::activate(Fl_Window& /*window*/, bool /*saver*/,
                              const std::vector<OtherWindow>& /*others*/) {
  if (!keeping_) return;
  restack(windows_.stack());
  focus();
  grab();
  XFlush(fl_display);
}

bool UnmanagedFront::ours(::Window window) const {
  const std::vector<::Window> stack = windows_.stack();
  return std::find(stack.begin(), stack.end(), window) != stack.end();
}

// What can put another window over ours or take the keys from them: a top-level window mapped,
// raised or restacked, and the focus leaving ours.
bool UnmanagedFront::event(const XEvent& x) {
  if (!keeping_) return false;
  switch (x.type) {
    case ConfigureNotify:
      if (x.xconfigure.event == rootWindow() && !ours(x.xconfigure.window)) lookSoon();
      break;
    case MapNotify:
      if (x.xmap.event == rootWindow() && !ours(x.xmap.window)) lookSoon();
      break;
    case CirculateNotify:
      lookSoon();
      break;
    case FocusOut:
      if (x.xfocus.mode == NotifyUngrab) grabbed_ = false;  // ours ended with its window
      if (x.xfocus.detail != NotifyInferior) lookSoon();
      break;
    default:
      break;
  }
  return false;
}

// Whether a viewable window of another client lies above one of ours, or ours are out of order.
bool UnmanagedFront::covered(const std::vector<::Window>& stack) const {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(fl_display, rootWindow(), &root, &parent, &children, &count)) return false;
  std::size_t next = 0;  // the one of ours expected next, from the top down
  unsigned foreign = 0;
  bool bad = false;
  for (unsigned i = count; i-- > 0 && next < stack.size() && !bad;) {
    const ::Window w = children[i];
    if (w == stack[next]) {
      ++next;
    } else if (std::find(stack.begin(), stack.end(), w) != stack.end()) {
      bad = true;  // ours, out of order
    } else {
      // Windows made a moment ago lie above ours unmapped, which is harmless.
      bad = ++foreign > kMostForeignAbove || viewable(w);
    }
  }
  if (children) XFree(children);
  return bad || next < stack.size();
}

void UnmanagedFront::restack(const std::vector<::Window>& stack) {
  if (stack.empty()) return;
  XRaiseWindow(fl_display, stack.front());
  if (stack.size() > 1) {
    std::vector<::Window> order = stack;
    XRestackWindows(fl_display, order.data(), static_cast<int>(order.size()));
  }
}

void UnmanagedFront::focus() {
  const ::Window keys = windows_.keys();
  if (!keys) return;
  ::Window focused = 0;
  int revert = 0;
  XGetInputFocus(fl_display, &focused, &revert);
  if (focused != keys && viewable(keys)) {
    XSetInputFocus(fl_display, keys, RevertToParent, CurrentTime);
  }
}

void UnmanagedFront::grab() {
  if (grabbed_) return;
  const ::Window window = windows_.saver();
  if (!window) return;
  // Owner events: a key goes to whichever of our windows has the focus, as without the grab.
  grabbed_ = XGrabKeyboard(fl_display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
             GrabSuccess;
  if (!grabbed_) grabSoon();
}

void UnmanagedFront::grabSoon() {
  if (grabRetryQueued_) return;
  grabRetryQueued_ = true;
  Fl::add_timeout(
      kGrabRetrySeconds,
      [](void* data) {
        auto* self = static_cast<UnmanagedFront*>(data);
        self->grabRetryQueued_ = false;
        self->grab();
      },
      this);
}

void UnmanagedFront::look() {
  lookQueued_ = false;
  const std::vector<::Window> stack = windows_.stack();
  if (covered(stack)) {
    restack(stack);
    const double t = now();
    std::erase_if(recentRestacks_, [t](double at) { return at < t - kBusyWindow; });
    recentRestacks_.push_back(t);
    const bool busy = static_cast<int>(recentRestacks_.size()) > kBusyRestacks;
    nextRestackAllowed_ = t + (busy ? kBusyGap : kRestackGap);
  }
  focus();
  grab();
  XFlush(fl_display);
}

void UnmanagedFront::lookSoon() {
  if (lookQueued_) return;
  lookQueued_ = true;
  Fl::add_timeout(
      std::max(0.0, nextRestackAllowed_ - now()),
      [](void* data) { static_cast<UnmanagedFront*>(data)->look(); }, this);
}

}  // namespace velmor::fltk
