#pragma once
// What a backend does for the host: the few things that differ between window systems. The host
// calls down into a Backend (make and paint native windows, arm one timer, read the clock, end
// the program); the backend calls up into the Host with what happened (a key, a click,
// a pointer move, a close request, the timer fired, a window activated). A backend translates and
// never decides what a key, a click or a close means.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/monitors.h"
#include "platform/platform.h"

namespace velmor::host {

class Host;

// What the host needs to know of the display, asked for once, on first need.
struct Display {
  MonitorLayout layout;       // the saver's surface, and the forms' screen on it
  double twipsPerPixel = 15;  // 1440 / the display's DPI
};

class Backend {
 public:
  // The host hands itself over once, as it is made.
  virtual void attach(Host& host) = 0;

  // ---- Clock and the one timer ----
  virtual std::int64_t nowMs() = 0;
  // Calls Host::timerFired once, after `delayMs` (0: as soon as the loop is free). Replaces a
  // timer armed before. False, with the system's reason, when no timer can be had.
  virtual bool armTimer(std::int64_t delayMs, std::string& reason) = 0;
  virtual void disarmTimer() = 0;

  // ---- The display and native windows, by the host's window id ----
  virtual Display openDisplay() = 0;
  // Makes the native window and its widgets, hidden; the host calls it before anything else is
  // done to that window. False, with the system's reason, when the window cannot be made.
  virtual bool createNative(WindowId window, std::string& reason) = 0;
  virtual void showNative(WindowId window) = 0;
  virtual void hideNative(WindowId window) = 0;
  // Brings a shown window to the front and gives it the keys.
  virtual void activateNative(WindowId window) = 0;
  // Puts the keyboard focus on a control of an active window.
  virtual void focusNative(WindowId window, int control) = 0;
  // The close box of this window is the backend's own drawing (nothing of the window system
  // frames it), so no window system acts on the close box's key there either.
  virtual bool drawsCloseBox(WindowId window) const = 0;
  // Maps a window the window system minimized again, then calls Host::restored.
  virtual void restoreNative(WindowId window) = 0;
  // The window is gone for good (its close box): the native window goes with it.
  virtual void destroyNative(WindowId window) = 0;
  virtual void maximizeNative(WindowId window) = 0;
  // Moves a shown window so that its native frame stands at `outer` on the desktop.
  virtual void moveNative(WindowId window, PixelRect outer) = 0;
  virtual void repaintNow(WindowId window) = 0;
  virtual void textChanged(WindowId window, int control) = 0;
  // An image control moved: what it covered before and covers now, in the window's pixels.
  virtual void imageMoved(WindowId window, int control, PixelRect before, PixelRect after) = 0;
  // The saver window's notice changed; the host holds the text.
  virtual void noticeChanged(WindowId saver) = 0;
  // The window is painted anew, all of it, when the loop is next free.
  virtual void invalidate(WindowId window) = 0;
  // Decodes the picture of image controls (the host asks once); nothing when it cannot be read.
  virtual std::optional<PixelSize> decodePicture() = 0;
  // Runs `task` once the loop is free again, by way of a shown window's messages.
  virtual void post(WindowId window, std::function<void()> task) = 0;

  // An event was recorded for the admin (the record is written): for what the backend tells
  // besides, such as screen readers.
  virtual void onRecorded(SaverEvent event) = 0;

  // Ends the program at once, every record written first.
  [[noreturn]] virtual void endProgram() = 0;

 protected:
  ~Backend() = default;
};

}  // namespace velmor::host
