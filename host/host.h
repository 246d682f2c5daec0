#pragma once
// The one Platform the forms see, the same on every backend: it owns the windows and their
// controls, the timer schedule, the order of load, show, hide and discard, which window is in
// front, the routing of keys, clicks, pointer moves and close requests to the forms, the
// notice, and twips to pixels. A Backend only makes the native windows and translates what the
// window system reports into the calls up below.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host/backend.h"
#include "host/services.h"
#include "platform/platform.h"
#include "platform/random.h"

namespace velmor::host {

struct ControlState {
  const ControlDesign* design = nullptr;
  std::string text;  // what a frame, label or button shows now
  int left = 0;      // twips, relative to the parent's inside
  int top = 0;
  std::int64_t nextTickMs = 0;  // timers: when the next tick is due, on the backend's clock
  std::int64_t ticks = 0;
  std::uint64_t tickedInWakeup = 0;  // the timer wakeup that delivered its last tick
};

struct WindowState {
  const WindowDesign* design = nullptr;
  Form* form = nullptr;
  std::vector<ControlState> controls;
  bool hasNative = false;  // the backend has made its native window
  bool loaded = false;
  bool visible = false;
  bool maximized = false;
  bool discarded = false;      // by its close box: the slot is free for the next window made
  std::uint64_t raisedAt = 0;  // when it last came to the front, in raises; 0: never
};

// Where a box of `size` starts when centred in the span from `start` of `length`.
constexpr int centredStart(int start, int length, int size) {
  return start + (length - size) / 2;
}

class Host final : public Platform {
 public:
  Host(Backend& backend, Services& services);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- Platform: what the forms call ----
  std::string argumentText() override { return services_.argumentText(); }
  [[noreturn]] void endProgram() override;
  TwipsSize screenSize() override;
  double random() override;
  std::string programDirectory() override { return services_.programDirectory(); }
  StartResult startProgram(const std::string& commandLine, int showState) override {
    return services_.startProgram(commandLine, showState);
  }
  void showNotice(const std::string& text) override;
  void recordEvent(SaverEvent event, const std::string& text) override;
  WindowId createWindow(const WindowDesign& design, Form& form) override;
  void load(WindowId window) override;
  void show(WindowId window) override;
  void hide(WindowId window) override;
  void maximize(WindowId window) override;
  void refresh(WindowId window) override;
  void setText(WindowId window, int control, const std::string& text) override;
  std::string text(WindowId window, int control) override;
  void moveControl(WindowId window, int control, int left, int top) override;
  TwipsSize controlSize(WindowId window, int control) override;

  // ---- What the backend reports ----
  // A key went down on a window; true when the host took it, so the native window must not act
  // on it too.
  bool keyDown(WindowId window, int keyCode, int shift);
  void buttonClicked(WindowId window, int control);
  // A click on a window's surface: it comes to the front and takes the keys.
  void windowClicked(WindowId window);
  // The window system made one of our windows the active one; true when the host put the focus
  // on one of its controls, so the native window must not move it.
  bool activated(WindowId window);
  // The pointer moved over a window, or entered it, at a point of its inside in pixels, which is
  // `desktopX`, `desktopY` on the desktop. A report at the very point of the desktop where the
  // last one was is no move of the user's: one of our windows went, came or moved under a
  // pointer at rest (or the monitors changed), and the window system told the window under it.
  void pointerMoved(WindowId window, double x, double y, double desktopX, double desktopY,
                    int buttons, int shift);
  // The window system dropped the activation of every window (an overview that hid them all):
  // each shown window is activated again, back to front, so the front one ends with the keys.
  void activationDropped();
  // The window system minimized (iconified) a window, or brought it back from that.
  void minimized(WindowId window);
  void restored(WindowId window);
  // The window system asks to close a window (its close box, the window manager's close).
  void closeRequested(WindowId window);
  // The desktop's monitors changed (one plugged in or out, a mode, the primary), as listed now;
  // `whole` is the desktop when none is listed. The saver covers the new surface at once and the
  // forms' screen is the new primary from now on. Any other shown window stays where it is, at
  // `placed(window)` (its native frame on the desktop), while it lies wholly on one monitor;
  // otherwise it is centred on the primary again.
  void monitorsChanged(std::span<const Monitor> monitors, PixelRect whole,
                       const std::function<PixelRect(WindowId)>& placed);
  void timerFired();
  // Decodes the picture now if that has not been tried; true when this call did it.
  bool decodePicture();

  // ---- What the backend reads ----
  int windowCount() const { return static_cast<int>(windows_.size()); }
  const WindowState& window(WindowId window) const { return windows_[window]; }
  // The shown window in front, the one with the keys: the one raised last.
  std::optional<WindowId> frontWindow() const;
  // Every shown window, the front one first: the order a backend stacks them in.
  std::vector<WindowId> frontToBack() const;
  // The saver's own window (the maximized one), where the notice is shown.
  std::optional<WindowId> saverWindow() const;
  const std::string& notice() const { return notice_; }
  // The notice as one line of at most `width` pixels, as `measure` measures text in pixels.
  std::string noticeLine(int width, const std::function<int(std::string_view)>& measure) const;
  // The one control that takes the focus whenever its window is active (its button); -1: none.
  int focusControl(WindowId window) const;

  // The monitors, as the display was opened or as they last changed.
  const MonitorLayout& layout() const { return display().layout; }
  // Geometry in device pixels. A window's place on the desktop for a native frame of `outer`
  // size (a maximized window covers the saver's surface whatever its frame).
  PixelRect placement(WindowId window, PixelSize outer) const;
  PixelSize insidePixels(WindowId window) const;
  // Where the forms' screen lies inside a window: the primary monitor on the saver's surface.
  PixelRect formScreen(WindowId window) const;
  // A frame, label or button, inside its window.
  PixelRect widgetPixels(WindowId window, int control) const;
  // An image control as painted, inside its window.
  PixelRect imagePixels(WindowId window, int control) const;
  // The line at the bottom of the saver's screen where the notice stands: its left edge, width
  // and bottom.
  PixelRect noticeArea(WindowId window) const;
  int pixels(double twips) const;
  // The pixel size of a font of this many points at the display's DPI.
  int fontPixels(double points) const;
  double dpi() const { return 1440.0 / display().twipsPerPixel; }

  // Geometry in twips on the forms' screen: a control's rectangle, its parents added.
  TwipsRect controlRect(WindowId window, int control) const;

 private:
  struct DueTick {
    WindowId window = -1;
    int control = -1;
    std::int64_t atMs = 0;
  };

  const Display& display() const;
  void ensureNative(WindowId window);
  // The earliest tick due of those not delivered in wakeup `skip` (0: none skipped).
  DueTick nextDue(std::uint64_t skip = 0) const;
  void armTimer();
  void raiseInOrder(WindowId window) { windows_[window].raisedAt = ++raises_; }
  // Brings a window to the front natively, and its focus control takes the keys.
  void activate(WindowId window);
  // The window in front now takes the keys.
  void activateFront();
  // An active window's focus control has the focus; false when it has none.
  bool giveFocusToControl(WindowId window);
  void discard(WindowId window);
  PixelSize picturePixels(const ControlState& control) const;

  Backend& backend_;
  Services& services_;
  mutable std::optional<Display> display_;  // opened on first need
  // Elements never move, so a WindowState& stays good across a form's handler that makes another
  // window; a discarded window's slot is taken by the next window made.
  std::deque<WindowState> windows_;
  std::uint64_t raises_ = 0;
  std::uint64_t wakeups_ = 0;  // timer wakeups so far
  int loadDepth_ = 0;          // nested loads: a window loaded from another's load step
  std::vector<std::pair<WindowId, int>> startingTimers_;
  UniformRandom generator_;
  std::string notice_;
  std::optional<std::pair<double, double>> pointerAt_;  // on the desktop, as last reported
  bool pictureRequested_ = false;
  bool pictureTried_ = false;
  std::optional<PixelSize> picture_;
};

}  // namespace velmor::host
