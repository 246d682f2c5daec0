#include "backends/x11/front.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

#include "backends/x11/stacking.h"

namespace velmor::x11 {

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

FrontWindows windows;
bool keeping = false;
bool lookQueued = false;
bool grabbed = false;
bool grabRetryQueued = false;
double nextRestackAllowed = 0;
std::vector<double> recentRestacks;

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

::Window rootWindow() {
  return RootWindow(fl_display, fl_screen);
}

bool viewable(::Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(fl_display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

// Whether a viewable window of another client lies above one of ours, or ours are out of order.
bool covered(const std::vector<::Window>& stack) {
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(fl_display, rootWindow(), &root, &parent, &children, &count)) return false;
  const std::vector<::Window> listed(children, children + count);
  if (children) XFree(children);
  return x11::covered(listed, stack, viewable, kMostForeignAbove);
}

void restack(const std::vector<::Window>& stack) {
  if (stack.empty()) return;
  XRaiseWindow(fl_display, stack.front());
  if (stack.size() > 1) {
    std::vector<::Window> order = stack;
    XRestackWindows(fl_display, order.data(), static_cast<int>(order.size()));
  }
}

void focus() {
  const ::Window keys = windows.keys();
  if (!keys) return;
  ::Window focused = 0;
  int revert = 0;
  XGetInputFocus(fl_display, &focused, &revert);
  if (focused != keys && viewable(keys)) {
    XSetInputFocus(fl_display, keys, RevertToParent, CurrentTime);
  }
}

void grabSoon();

void grab() {
  if (grabbed) return;
  const ::Window window = windows.grab();
  if (!window) return;
  // Owner events: a key goes to whichever of our windows has the focus, as without the grab.
  grabbed = XGrabKeyboard(fl_display, window, True, GrabModeAsync, GrabModeAsync, CurrentTime) ==
            GrabSuccess;
  if (!grabbed) grabSoon();
}

void grabSoon() {
  if (grabRetryQueued) return;
  grabRetryQueued = true;
  Fl::add_timeout(kGrabRetrySeconds, [](void*) {
    grabRetryQueued = false;
    grab();
  });
}

// Restacks only when something is over ours, and not more often than another client that does
// the same would make a loop of it.
void look(void*) {
  lookQueued = false;
  const std::vector<::Window> stack = windows.stack();
  if (covered(stack)) {
    restack(stack);
    const double t = now();
    std::erase_if(recentRestacks, [t](double at) { return at < t - kBusyWindow; });
    recentRestacks.push_back(t);
    const bool busy = static_cast<int>(recentRestacks.size()) > kBusyRestacks;
    nextRestackAllowed = t + (busy ? kBusyGap : kRestackGap);
  }
  focus();
  grab();
  XFlush(fl_display);
}

void lookSoon() {
  if (lookQueued) return;
  lookQueued = true;
  Fl::add_timeout(std::max(0.0, nextRestackAllowed - now()), look);
}

void lookRegularly(void*) {
  lookSoon();
  Fl::repeat_timeout(kLookSeconds, lookRegularly);
}

bool ours(::Window window) {
  const std::vector<::Window> stack = windows.stack();
  return std::find(stack.begin(), stack.end(), window) != stack.end();
}

// What can put another window over ours or take the keys from them: a top-level window mapped,
// raised or restacked, and the focus leaving ours.
int watch(void* event, void*) {
  const auto* x = static_cast<const XEvent*>(event);
  switch (x->type) {
    case ConfigureNotify:
      if (x->xconfigure.event == rootWindow() && !ours(x->xconfigure.window)) lookSoon();
      break;
    case MapNotify:
      if (x->xmap.event == rootWindow() && !ours(x->xmap.window)) lookSoon();
      break;
    case CirculateNotify:
      lookSoon();
      break;
    case FocusOut:
      if (x->xfocus.mode == NotifyUngrab) grabbed = false;  // ours ended with its window
      if (x->xfocus.detail != NotifyInferior) lookSoon();
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

bool keepsFrontItself() {
  static const bool itself = [] {
    fl_open_display();
    // Newer Xwayland has an extension of its own; every one names its RandR outputs so.
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(fl_display, "XWAYLAND", &opcode, &event, &error)) return false;
    bool xwayland = false;
    if (XRRScreenResources* screen = XRRGetScreenResourcesCurrent(fl_display, rootWindow())) {
      for (int i = 0; i < screen->noutput && !xwayland; ++i) {
        if (XRROutputInfo* output = XRRGetOutputInfo(fl_display, screen, screen->outputs[i])) {
          xwayland = std::string_view(output->name, static_cast<std::size_t>(output->nameLen))
                         .starts_with("XWAYLAND");
          XRRFreeOutputInfo(output);
        }
      }
      XRRFreeScreenResources(screen);
    }
    return !xwayland;
  }();
  return itself;
}

void keepInFront(FrontWindows front) {
  windows = std::move(front);
  if (keeping) return;
  keeping = true;
  XWindowAttributes attributes{};
  XGetWindowAttributes(fl_display, rootWindow(), &attributes);
  XSelectInput(fl_display, rootWindow(), attributes.your_event_mask | SubstructureNotifyMask);
  Fl::add_system_handler(watch, nullptr);
  Fl::add_timeout(kLookSeconds, lookRegularly);
}

void frontChanged() {
  if (!keeping) return;
  restack(windows.stack());
  focus();
  grab();
  XFlush(fl_display);
}

}  // namespace velmor::x11
