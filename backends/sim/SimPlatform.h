#pragma once
// The simulated platform: the host that the native builds run, on a backend with a virtual
// clock, input from the test, and a log of every command the forms give, with its virtual time.

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "platform/platform.h"

namespace velmor::sim {

struct SimOptions {
  int screenWidthPixels = 1920;
  int screenHeightPixels = 1080;
  double twipsPerPixel = 15;
  std::string programDirectory = "C:\\Program Files\\Velmor";
  std::string argumentText;
  bool startFails = false;  // every start of a program fails, as when the file is missing
  std::string windowFails;  // the window of this name cannot be made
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

// The frame of a fixed tool window around its inside, in twips.
inline constexpr int kToolFrameTwips = 45;
inline constexpr int kToolCaptionTwips = 270;

class SimPlatform final : public host::Backend {
 public:
  explicit SimPlatform(SimOptions options = {});
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  // What the forms run on.
  Platform& platform() { return host_; }

  // ---- Driving the run. Nothing is delivered once the program has ended. ----
  // Runs a handler as the platform runs every event: the start-up (which loads the program's
  // first window) or a direct call into a form. An end of the program inside it is recorded.
  void deliver(const std::function<void()>& handler);
  // Fires every timer tick due up to and including `ms`, in time order, then sets the clock.
  void advanceTo(std::int64_t ms);
  void advance(std::int64_t ms) { advanceTo(now_ + ms); }
  // The program is held up for `ms` (a stopped process, a paused machine): the clock moves on
  // and nothing is delivered meanwhile; as it resumes, one timer wakeup comes if a tick fell due.
  void holdUp(std::int64_t ms);
  // A key pressed on the active window.
  void key(int keyCode, int shift = 0);
  // The pointer moved to a point of the screen, in twips; whatever is frontmost there gets it.
  void movePointer(double x, double y);
  // A click on a control; only a window that is frontmost can be clicked.
  void click(std::string_view window, std::string_view control);
  // The window's close box, or the window manager's close for a window that has none.
  void closeBox(std::string_view window);
  // A click on a window's surface, which brings it to the front and makes it active.
  void activate(std::string_view window);
  // Forgets what the log holds so far, for very long runs.
  void clearLog() { log_.clear(); }
  // Values that random() returns before the built-in generator's.
  void queueRandom(std::vector<double> values);

  // ---- What a test looks at. ----
  std::int64_t now() const { return now_; }
  bool ended() const { return ended_; }
  const std::vector<LogEntry>& log() const { return log_; }
  // The log as a user sees it: a text that the same handler replaced before returning (and so
  // before anything was painted) is left out.
  std::vector<LogEntry> timeline() const;
  bool isVisible(std::string_view window) const;
  bool isLoaded(std::string_view window) const;
  std::string activeWindow() const;  // empty when no window is shown
  std::string controlText(std::string_view window, std::string_view control) const;
  TwipsRect controlRect(std::string_view window, std::string_view control) const;
  TwipsRect windowRect(std::string_view window) const;  // outer, on the screen
  int startCount() const { return starts_; }
  TwipsSize screenTwips() const;

  // ---- host::Backend ----
  void attach(host::Host& /*host*/) override {}
  std::int64_t nowMs() override { return now_; }
  void armTimer(std::int64_t /*delayMs*/) override {}  // advanceTo asks the host what is due
  void disarmTimer() override {}
  host::Display openDisplay() override;
  bool createNative(WindowId window, std::string& reason) override;
  void showNative(WindowId window) override { record("show " + name(window)); }
  void hideNative(WindowId window) override { record("hide " + name(window)); }
  void activateNative(WindowId /*window*/) override {}
  void destroyNative(WindowId window) override { record("discard " + name(window)); }
  void maximizeNative(WindowId window) override { record("maximize " + name(window)); }
  void repaintNow(WindowId window) override { record("refresh " + name(window)); }
  void textChanged(WindowId window, int control) override;
  void imageMoved(WindowId window, int control, PixelRect before, PixelRect after) override;
  void noticeChanged(WindowId /*saver*/) override { record("notice " + host_.notice()); }
  std::optional<PixelSize> decodePicture() override { return std::nullopt; }
  void decodePictureSoon(WindowId /*window*/) override {}
  std::string argumentText() override { return options_.argumentText; }
  [[noreturn]] void endProgram() override;
  std::string programDirectory() override { return options_.programDirectory; }
  StartResult startProgram(const std::string& commandLine, int showState) override;
  void recordEvent(SaverEvent event, const std::string& text) override;
  std::optional<double> presetRandom() override;

 private:
  void record(std::string what);
  std::string name(WindowId window) const;
  WindowId find(std::string_view name) const;
  int findControl(WindowId window, std::string_view name) const;
  TwipsRect outerRect(WindowId window) const;
  TwipsRect insideRect(WindowId window) const;

  SimOptions options_;
  std::vector<LogEntry> log_;
  std::deque<double> queuedRandom_;
  std::int64_t now_ = 0;
  bool ended_ = false;
  int starts_ = 0;
  int event_ = 0;
  host::Host host_{*this};  // last: it asks this backend nothing while it is made
};

}  // namespace velmor::sim
