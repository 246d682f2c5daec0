#pragma once
// The simulated backend: a pixel backend like the native ones, under the host that the native
// builds run, with a virtual clock, a desktop of monitors, input from the test, and a log of every
// command the forms give, with its virtual time. Like a window system, it keeps its own windows
// (where they stand, which are shown, their stacking order, which one has the keys) and learns all
// of it only from the host's calls; input goes where the window system would send it, and what the
// host leaves to the system (a key it did not take, an activation whose focus it did not set) the
// system does, as Windows does.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "platform/monitors.h"
#include "platform/platform.h"

namespace velmor::sim {

struct SimOptions {
  // The one monitor at 0,0 when `monitors` is empty.
  int screenWidthPixels = 1920;
  int screenHeightPixels = 1080;
  std::vector<Monitor> monitors;  // in desktop pixels, as a window system lists them
  double twipsPerPixel = 15;
  std::string programDirectory = "C:\\Program Files\\Velmor";
  std::string argumentText;
  bool startFails = false;  // every start of a program fails, as when the file is missing
  std::string windowFails;  // the window of this name cannot be made
  int timerEarlyMs = 0;     // the timer fires this much early, as native timers that round do
  int nativeWindowMs = 0;   // making a native window takes this long
  bool timerFails = false;  // the window system has no timer to give
  // The window system draws the tool windows' captions and acts on Alt+F4 itself, as Windows
  // does; otherwise the saver draws them, as on X with no window manager.
  bool systemDrawsCaptions = false;
  std::optional<PixelSize> decodedPicture;  // what decoding the picture gives; nothing: it fails
};

struct LogEntry {
  std::int64_t ms = 0;
  std::string what;
  bool operator==(const LogEntry& other) const { return ms == other.ms && what == other.what; }
  int event = 0;  // which delivered event gave the command
};

inline std::ostream& operator<<(std::ostream& out, const LogEntry& entry) {
  return out << entry.ms << " " << entry.what;
}

// The frame of a fixed tool window around its inside, in pixels.
inline constexpr int kToolFramePixels = 3;
inline constexpr int kToolCaptionPixels = 18;

class SimBackend final : public host::Backend, public host::Services {
 public:
  explicit SimBackend(SimOptions options = {});
  SimBackend(const SimBackend&) = delete;
  SimBackend& operator=(const SimBackend&) = delete;

  // What the forms run on.
  Platform& platform() { return host_; }
  // The host itself, for tests that report what no window system input can.
  host::Host& host() { return host_; }
  const host::Host& host() const { return host_; }

  // ---- Driving the run. Nothing is delivered once the program has ended. ----
  // Runs a handler as the platform runs every event: the start-up (which loads the program's
  // first window) or a direct call into a form. An end of the program inside it is recorded.
  void deliver(const std::function<void()>& handler);
  // Fires the timer each time it falls due up to and including `ms`, then sets the clock.
  void advanceTo(std::int64_t ms);
  void advance(std::int64_t ms) { advanceTo(now_ + ms); }
  // The program is held up for `ms` (a stopped process, a paused machine): the clock moves on
  // and nothing is delivered meanwhile; as it resumes, the timer fires once if it fell due.
  void holdUp(std::int64_t ms);
  // A key pressed: it goes to the window that has the keys, if any; a key the host does not take
  // the window system acts on (Space presses a focused button, Alt+F4 closes a window whose close
  // box it draws).
  void key(int keyCode, int shift = 0);
  // The pointer moved to a point of the desktop, in pixels: the shown window on top there hears
  // it, if the point is inside it. As on Windows, the pointer is told again where it rests
  // whenever an event changed the windows (one shown, hidden, raised, moved or resized).
  void movePointerPixels(double x, double y);
  // The same at a point of the forms' screen (the primary monitor), in twips.
  void movePointer(double x, double y);
  // A click on a control, which lands on whatever window is on top at its middle.
  void click(std::string_view window, std::string_view control);
  // The window's close box, or the window manager's close for a window that has none.
  void closeBox(std::string_view window);
  // A click on a window's surface, which brings it to the front and makes it active.
  void activate(std::string_view window);
  // The window system minimizes a window (a window manager's "minimize all", say).
  void minimize(std::string_view window);
  // The window system takes the keys from every window of ours and says nothing, as a desktop
  // overview that hides them all does.
  void loseActivation() {
    active_.reset();
    focused_ = {-1, -1};
  }
  // The window system activates a shown window by itself, as Alt+Tab or a window manager's
  // click-to-focus does.
  void switchTo(std::string_view window);
  // The window system's monitors change to these (one plugged in or out, a mode, the primary).
  void changeMonitors(std::vector<Monitor> monitors);
  // The window system moves a shown window of ours by itself, its frame's top left to this point
  // of the desktop, as a window manager that places a window anew does.
  void systemMoves(std::string_view window, int x, int y);
  // Forgets what the log holds so far, for very long runs.
  void clearLog() { log_.clear(); }

  // ---- What a test looks at. ----
  std::int64_t now() const { return now_; }
  bool ended() const { return ended_; }
  const std::vector<LogEntry>& log() const { return log_; }
  // The log as a user sees it: a text that the same handler replaced before returning (and so
  // before anything was painted) is left out.
  std::vector<LogEntry> timeline() const;
  bool isVisible(std::string_view window) const;  // its native window is shown
  bool isLoaded(std::string_view window) const;
  std::string activeWindow() const;  // the window with the keys; empty when none has them
  // The control of the active window that has the keyboard focus; empty when none has it.
  std::string focusedControl() const;
  std::string controlText(std::string_view window, std::string_view control) const;
  // On the forms' screen, in twips.
  TwipsRect controlRect(std::string_view window, std::string_view control) const;
  TwipsRect windowRect(std::string_view window) const;  // outer
  // On the desktop, in pixels: the window with its frame, and a control as the window shows it.
  PixelRect windowPixels(std::string_view window) const;
  PixelRect controlPixels(std::string_view window, std::string_view control) const;
  int startCount() const { return starts_; }
  TwipsSize screenTwips() const;
  // Each window the host brought to the front and gave the keys, in order.
  const std::vector<std::string>& activations() const { return activations_; }
  // When the one timer fires next, on the virtual clock; nothing when it is not armed.
  std::optional<std::int64_t> timerDueAt() const { return timerDue_; }
  // Each window the host had painted anew, in order.
  const std::vector<std::string>& invalidations() const { return invalidations_; }
  // The notice as the window shows it now, painted anew only when the host said it changed there.
  std::string noticeShown(std::string_view window) const;
  // Each record the backend heard of, in order.
  const std::vector<SaverEvent>& recordsHeard() const { return recordsHeard_; }

  // ---- host::Backend ----
  void attach(host::Host& host) override { attached_ = &host; }
  std::int64_t nowMs() override { return now_; }
  bool armTimer(std::int64_t delayMs, std::string& reason) override;
  void disarmTimer() override { timerDue_.reset(); }
  host::Display openDisplay() override;
  bool createNative(WindowId window, std::string& reason) override;
  void showNative(WindowId window) override;
  void hideNative(WindowId window) override;
  bool drawsCloseBox(WindowId window) const override;
  void restoreNative(WindowId window) override;
  void activateNative(WindowId window) override;
  void focusNative(WindowId window, int control) override;
  void destroyNative(WindowId window) override;
  void maximizeNative(WindowId window) override;
  void moveNative(WindowId window, PixelRect outer) override;
  void repaintNow(WindowId window) override { record("refresh " + name(window)); }
  void textChanged(WindowId window, int control) override;
  void imageMoved(WindowId window, int control, PixelRect before, PixelRect after) override;
  void noticeChanged(WindowId saver) override;
  void invalidate(WindowId window) override { invalidations_.push_back(name(window)); }
  std::optional<PixelSize> decodePicture() override { return options_.decodedPicture; }
  void post(WindowId /*window*/, std::function<void()> task) override;
  void onRecorded(SaverEvent event) override { recordsHeard_.push_back(event); }
  [[noreturn]] void endProgram() override;

  // ---- host::Services ----
  std::string argumentText() override { return options_.argumentText; }
  std::string programDirectory() override { return options_.programDirectory; }
  StartResult startProgram(const std::string& commandLine, int showState) override;
  void recordEvent(SaverEvent event, const std::string& text) override;

 private:
  // A window as the window system keeps it.
  struct Native {
    bool exists = false;
    bool shown = false;
    PixelRect outer;              // on the desktop
    PixelRect inside;             // on the desktop
    std::uint64_t stackedAt = 0;  // higher is nearer the top
    std::string notice;           // as last painted: the saver's window paints the host's notice
  };

  // The host as it attached itself: every call up and every question goes there, as on a native
  // backend, which has no other way to it.
  host::Host& attachedHost() const;
  // What the window system does with a key the host did not take.
  void systemKey(WindowId window, int keyCode, int shift);
  // The pointer at a point of the desktop, told to the shown window on top there, if the point
  // is inside it.
  void reportPointer(double x, double y);
  // Whether any window of ours was shown, hidden, raised, moved or resized since `before`.
  bool windowsChangedSince(const std::vector<Native>& before) const;
  void record(std::string what);
  std::string name(WindowId window) const;
  WindowId find(std::string_view name) const;
  int findControl(WindowId window, std::string_view name) const;
  // A control a test names, which must be there.
  std::pair<WindowId, int> controlNamed(std::string_view window, std::string_view control) const;
  const Native* native(WindowId window) const;
  // The window system's own window, or a note in the log that the host used one it never made.
  Native* nativeOrFault(WindowId window, std::string_view what);
  void place(WindowId window);
  void raise(WindowId window) { natives_[window].stackedAt = ++stacking_; }
  // The shown window on top at a desktop point; -1: none.
  WindowId windowAt(double x, double y) const;
  // The forms' screen on the desktop, in pixels.
  PixelRect screenPixels() const;
  TwipsRect toScreenTwips(const PixelRect& r) const;

  SimOptions options_;
  std::vector<LogEntry> log_;
  std::vector<Native> natives_;  // by window id
  std::optional<std::pair<double, double>> pointer_;  // on the desktop, once it has moved
  std::uint64_t stacking_ = 0;
  std::optional<WindowId> active_;
  std::pair<WindowId, int> focused_{-1, -1};
  std::vector<std::function<void()>> posted_;
  std::vector<std::string> activations_;
  std::vector<std::string> invalidations_;
  std::vector<SaverEvent> recordsHeard_;
  host::Host* attached_ = nullptr;
  std::optional<std::int64_t> timerDue_;
  std::int64_t now_ = 0;
  bool ended_ = false;
  int starts_ = 0;
  int event_ = 0;
  host::Host host_{*this, *this};  // last: it asks this backend nothing while it is made
};

}  // namespace velmor::sim
