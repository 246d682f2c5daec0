#include "backends/x11/keygrab.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>

#include "services/linux/clock.h"
#include "services/linux/standard_streams.h"

namespace velmor::x11 {

namespace {

constexpr double kRetrySeconds = 0.1;  // while another client holds the keyboard

}  // namespace

KeyGrab::~KeyGrab() {
  Fl::remove_timeout(onRetry, this);
}

void KeyGrab::take() {
  grab();
}

bool KeyGrab::event(XEvent& x) {
  switch (x.type) {
    // The grab holds every key for the grab window; each goes to the window in front instead.
    case KeyPress:
    case KeyRelease:
      if (const ::Window keys = windows_.keys()) {
        windows_.keysTo(keys);
        x.xkey.window = keys;
      }
      return false;
    case FocusOut:
      if (x.xfocus.mode == NotifyUngrab && x.xfocus.window == windows_.saver()) {
        grabbed_ = false;  // ended with its window, or broken by the server
        grabSoon();
      }
      return true;
    case FocusIn:
      return true;
    case MapNotify:
      mapped(x.xmap.window);
      return false;
    default:
      return false;
  }
}

// Owner events off: every key comes to the grab window whatever has the X focus, and event()
// hands it to the window in front. Tried again only when that can succeed (see refusals.h).
void KeyGrab::grab() {
  if (grabbed_) return;
  const ::Window window = windows_.saver();
  if (!window) return;
  const int status =
      XGrabKeyboard(fl_display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  std::string line;
  const GrabNext next = attempts_.answered(status, steady::seconds(), line);
  if (!line.empty()) stdio::writeDiagnostic(line);
  grabbed_ = next == GrabNext::Nothing;
  grabWhenMapped_ = next == GrabNext::OnceMapped;
  if (next == GrabNext::Soon) grabSoon();
}

void KeyGrab::mapped(::Window window) {
  if (grabWhenMapped_ && window == windows_.saver()) grab();
}

void KeyGrab::grabSoon() {
  if (retryQueued_) return;
  retryQueued_ = true;
  Fl::add_timeout(kRetrySeconds, onRetry, this);
}

void KeyGrab::onRetry(void* self) {
  auto* grab = static_cast<KeyGrab*>(self);
  grab->retryQueued_ = false;
  grab->grab();
  XFlush(fl_display);
}

}  // namespace velmor::x11
