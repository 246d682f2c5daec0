#pragma once
// The one interface between the forms and whatever runs them: a native platform or the simulated
// one. Forms call down through Platform (commands); a platform calls up through Form (events).
// Every position, size and distance is in twips.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmor {

// ---- Fixed properties of windows and controls -------------------------------------------------

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct TwipsSize {
  double width = 0;
  double height = 0;
};

struct Colour {
  enum class Kind { PlatformDefault, Rgb, System };
  Kind kind = Kind::PlatformDefault;
  std::uint32_t value = 0;  // 0xRRGGBB for Rgb; the system colour index for System

  static constexpr Colour rgb(std::uint32_t rrggbb) { return {Kind::Rgb, rrggbb}; }
  static constexpr Colour system(std::uint32_t index) { return {Kind::System, index}; }
};

// The system colour index of the selection highlight (the same index Windows uses).
inline constexpr std::uint32_t kSystemColourHighlight = 13;

struct Font {
  std::string_view face;  // empty: the platform's default dialog font
  int points = 0;         // 0: the platform's default size
  bool bold = false;
};

enum class ControlKind { Frame, Label, Button, Image, Timer };
enum class TextAlign { Left, Centre };

struct ControlDesign {
  std::string_view name;
  ControlKind kind = ControlKind::Label;
  int parent = -1;        // index of the containing control in the window's list; -1: the window
  TwipsRect rect;         // relative to the parent's inside; images take their picture's size
  std::string_view text;  // caption of a frame or button, initial text of a label
  TextAlign align = TextAlign::Left;
  Font font;
  Colour foreground;
  int intervalMs = 0;         // timers: the period; a timer runs from the moment its window loads
  int picturePixelsWide = 0;  // images: the embedded picture's own size
  int picturePixelsHigh = 0;
};

enum class Border { Borderless, FixedToolWindow };

struct WindowDesign {
  std::string_view name;
  std::string_view caption;
  Border border = Border::Borderless;
  bool controlBox = false;  // the window menu and, on a tool window, its close box
  bool minButton = false;
  bool maxButton = false;
  bool maximized = false;
  bool keyPreview = false;  // every key that reaches the window or a control goes to onKeyDown
  bool showInTaskbar = false;
  bool centred = true;  // start-up position
  // A close from outside (the window manager's, a task list's) ends the program rather than
  // discarding the window.
  bool closeEnds = false;
  Colour background;    // PlatformDefault: the platform's dialog colour
  int insideWidth = 0;  // 0 for a maximized window: it covers the screen
  int insideHeight = 0;
  std::span<const ControlDesign> controls;
};

// ---- Events: the platform calls these on its one event thread, one at a time ------------------

class Form {
 public:
  virtual void onLoad() {}
  virtual void onKeyDown(int /*keyCode*/, int /*shift*/) {}
  // Only movement over the window's own surface is reported, not over its controls.
  virtual void onPointerMove(int /*button*/, int /*shift*/, double /*x*/, double /*y*/) {}
  virtual void onClick(int /*control*/) {}
  virtual void onTick(int /*control*/) {}
  // The user closed the window with its close box: it is gone, with its controls and timers.
  virtual void onDiscard() {}

 protected:
  ~Form() = default;
};

// ---- Commands ---------------------------------------------------------------------------------

using WindowId = int;

struct StartResult {
  bool started = false;
  std::string reason;  // why not, in a few words, when !started
  std::string file;    // the file the platform tried to start, in its own spelling, if known
};

inline constexpr int kShowMinimized = 2;  // show state: minimized and activated

// What an admin may want to read afterwards: the system's event log on Windows, standard error
// (and so the session's log) on Linux. The numbers are the event ids the log shows.
enum class SaverEvent : int {
  Started = 1,       // information: the batch file was started; the text names it
  Stopped = 2,       // information: the user pressed the stop button
  StartFailed = 3,   // error: the batch file could not be started; the text says why
  WindowFailed = 4,  // error: a window could not be made, so the saver ended; the text says why
};

class Platform {
 public:
  // Program-wide services.
  virtual std::string argumentText() = 0;
  // Stops at once: no further handler runs and nothing after the call in this handler runs.
  [[noreturn]] virtual void endProgram() = 0;
  virtual TwipsSize screenSize() = 0;
  virtual double random() = 0;  // uniform in [0, 1), never seeded by the program
  virtual std::string programDirectory() = 0;
  // Starts the command without waiting for it.
  virtual StartResult startProgram(const std::string& commandLine, int showState) = 0;
  // A one-line message on the saver screen, for what the user must know and nobody else tells.
  virtual void showNotice(const std::string& text) = 0;
  // Writes one event for the admin. Never blocks the saver and never fails it: if nothing can be
  // recorded, nothing is.
  virtual void recordEvent(SaverEvent event, const std::string& text) = 0;

  // Windows. createWindow makes the window and its controls, hidden and idle; load then starts
  // its timers and runs its onLoad, once, before it is first shown.
  virtual WindowId createWindow(const WindowDesign& design, Form& form) = 0;
  virtual void load(WindowId window) = 0;
  virtual void show(WindowId window) = 0;  // modeless: returns at once
  virtual void hide(WindowId window) = 0;  // the window and its timers stay alive
  virtual void maximize(WindowId window) = 0;
  virtual void refresh(WindowId window) = 0;  // repaint now

  // Controls, by their index in the window's list.
  virtual void setText(WindowId window, int control, const std::string& text) = 0;
  virtual std::string text(WindowId window, int control) = 0;
  virtual void moveControl(WindowId window, int control, int left, int top) = 0;
  virtual TwipsSize controlSize(WindowId window, int control) = 0;

 protected:
  ~Platform() = default;
};

}  // namespace velmor
