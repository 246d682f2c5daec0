#include "backends/x11/keygrab.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <chrono>

#include "services/linux/standard_streams.h"

namespace velmor::x11 {

namespace {

constexpr double kRetrySeconds = 0.1;  // while another client holds the keyboard
constexpr double kFailingLong = 2.0;   // ... when that is worth a line on standard error

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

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
    default:
      return false;
  }
}

// Owner events off: every key comes to the grab window whatever has the X focus, and event()
// hands it to the window in front.
void KeyGrab::grab() {
  if (grabbed_) return;
  const ::Window window = windows_.saver();
  if (!window) return;
  grabbed_ = XGrabKeyboard(fl_display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
             GrabSuccess;
  if (grabbed_) {
    failingSince_ = -1;
    return;
  }
  const double t = now();
  if (failingSince_ < 0) failingSince_ = t;
  if (!failureTold_ && t - failingSince_ >= kFailingLong) {
    failureTold_ = true;
    stdio::writeDiagnostic(
        "velmor: another program holds the keyboard; the saver takes the keys once it "
        "lets go\n");
  }
  grabSoon();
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
