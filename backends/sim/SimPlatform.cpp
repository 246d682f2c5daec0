/*
 * Runs the host on simulated windows and a virtual clock, so that a test can drive the forms and
 * read back what they did. Each driving call checks the simulated desktop, then hands the host an
 * event through deliver(); the host answers through the backend methods further down, which change
 * natives_, active_ and focused_ and write most commands to log_. The clock moves only in
 * advanceTo(), holdUp() and createNative(). Tasks posted meanwhile wait in posted_ until the
 * running handler returns. The inspection calls combine the host's own window state with the
 * simulated native state.
 */
#include "backends/sim/SimPlatform.h"

#include <algorithm>
#include <stdexcept>

namespace velmor::sim {

namespace {

// Thrown by endProgram and caught where the platform delivers the event: it unwinds the handler,
// so nothing after the call runs.
struct ProgramEnded {};

// A timer armed again and again for the same millisecond is a fault of the host's, not a clock.
constexpr int kMostWakeupsInOneMillisecond = 1000;

// With no monitors listed, one monitor covering the whole screen stands in.
MonitorLayout layoutOf(const SimOptions& options) {
  const PixelRect screen{0, 0, options.screenWidthPixels, options.screenHeightPixels};
  if (options.monitors.empty()) return layoutMonitors(std::vector<Monitor>{{screen, true}}, screen);
  return layoutMonitors(options.monitors, screen);
}

}  // namespace

SimPlatform::SimPlatform(SimOptions options) : options_(std::move(options)) {}

// ---- Driving ----

void SimPlatform::deliver(const std::function<void()>& handler) {
  if (ended_) return;
  // Every log entry made from here until the next increment carries this number, by which
  // timeline() tells one handler's commands from another's.
  ++event_;
  try {
    handler();
    // What the handler posted runs once it is done, each task an event of its own.
    while (!posted_.empty() && !ended_) {
      // Taken out of the queue before it runs, because the task may post again and so change
      // posted_ under a reference to its front.
      const std::function<void()> task = std::move(posted_.front());
      posted_.erase(posted_.begin());
      ++event_;
      task();
    }
  } catch (const ProgramEnded&) {
    // Tasks still queued at this point never run, as deliver() returns at once from now on.
    ended_ = true;
    record("end");
  }
}

// Only queues the task: deliver() runs it after the current handler, or after the next one if
// nothing is being delivered. The window is not consulted, so the task runs even if that window
// has gone by then.
void SimPlatform::post(WindowId /*window*/, std::function<void()> task) {
  posted_.push_back(std::move(task));
}

// Steps from one due time to the next rather than jumping to the end. At 100 with a timer due at
// 150 that the host arms again for 50 ms each time, advanceTo(260) fires at 150, 200 and 250, then
// sets the clock to 260.
void SimPlatform::advanceTo(std::int64_t ms) {
  int sameMillisecond = 0;
  while (!ended_ && timerDue_ && *timerDue_ <= ms) {
    // A timer can be overdue, since making a window moves the clock on inside a handler; it then
    // fires now, and the clock does not run back.
    const std::int64_t at = std::max(now_, *timerDue_);
    sameMillisecond = at == now_ ? sameMillisecond + 1 : 0;
    if (sameMillisecond > kMostWakeupsInOneMillisecond) {
      // The timer stays armed, and the clock still moves on to the time asked for below.
      record("timer armed in a loop");
      break;
    }
    // Both the clock and the timer are set before the delivery: the handler sees the due time as
    // now, and a timer it arms again is not wiped afterwards.
    now_ = at;
    timerDue_.reset();  // it fires once; the host arms it again
    deliver([&] { host_.timerFired(); });
  }
  if (!ended_ && ms > now_) now_ = ms;
}

// Unlike advanceTo(), gives one late wakeup however many ticks were missed. At 1000 with a timer
// due at 1050, holdUp(5000) fires once, with the clock at 6000.
void SimPlatform::holdUp(std::int64_t ms) {
  if (ended_) return;
  now_ += ms;
  if (timerDue_ && *timerDue_ <= now_) {
    timerDue_.reset();
    deliver([&] { host_.timerFired(); });
  }
}

void SimPlatform::key(int keyCode, int shift) {
  if (const std::optional<WindowId> w = active_) {
    deliver([&] { host_.keyDown(*w, keyCode, shift); });
  }
}

// Takes desktop pixels. Only the topmost window at the point counts, so a frame in front hides the
// inside of a window behind it.
void SimPlatform::movePointerPixels(double x, double y) {
  if (ended_) return;
  const WindowId w = windowAt(x, y);
  if (w < 0) return;
  // Only the window's inside reports movement: not its frame or title bar.
  const PixelRect& inside = natives_[w].inside;
  if (!contains(inside, x, y)) return;
  deliver([&] { host_.pointerMoved(w, x - inside.x, y - inside.y, 0, 0); });
}

// Twips count from the primary monitor's corner: at 15 twips per pixel, x = 1500 is 100 pixels
// right of its left edge.
void SimPlatform::movePointer(double x, double y) {
  const PixelRect screen = screenPixels();
  movePointerPixels(screen.x + x / options_.twipsPerPixel, screen.y + y / options_.twipsPerPixel);
}

// Unknown names are ignored here, where the inspection calls throw. The control's centre decides:
// if another window covers that point the click is dropped, even with the rest of the control in
// view.
void SimPlatform::click(std::string_view window, std::string_view control) {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  if (c < 0 || !native(w)) return;
  const PixelRect r = controlPixels(window, control);
  if (windowAt(r.x + r.width / 2.0, r.y + r.height / 2.0) != w) return;
  deliver([&] { host_.buttonClicked(w, c); });
}

void SimPlatform::closeBox(std::string_view window) {
  const WindowId w = find(window);
  if (w < 0 || !native(w) || ended_) return;
  deliver([&] { host_.closeRequested(w); });
}

// Leaves active_ alone: it changes only if the host answers with activateNative().
void SimPlatform::activate(std::string_view window) {
  const WindowId w = find(window);
  const Native* n = w < 0 ? nullptr : native(w);
  if (!n || !n->shown || active_ == w || ended_) return;
  record("activate " + name(w));
  // As on an X server with no window manager, the click goes to the program, which must bring
  // the window to the front itself.
  deliver([&] { host_.windowClicked(w); });
}

void SimPlatform::minimize(std::string_view window) {
  const WindowId w = find(window);
  // native() tells whether the window is made; the writable entry is taken directly, because
  // made() would log a fault for a mere miss.
  Native* n = w < 0 || !native(w) ? nullptr : &natives_[w];
  if (!n || !n->shown || ended_) return;
  n->shown = false;
  if (active_ == w) active_.reset();
  deliver([&] { host_.minimized(w); });
}

// The window system itself switches here: stacking, activation and the cleared focus are in place
// before the host hears of it, so a focus the host sets in reply is kept.
void SimPlatform::switchTo(std::string_view window) {
  const WindowId w = find(window);
  const Native* n = w < 0 ? nullptr : native(w);
  if (!n || !n->shown || active_ == w || ended_) return;
  raise(w);
  active_ = w;
  focused_ = {-1, -1};
  deliver([&] { host_.activated(w); });
}

// ---- Inspection ----

bool SimPlatform::isVisible(std::string_view window) const {
  const WindowId w = find(window);
  const Native* n = w < 0 ? nullptr : native(w);
  return n && n->shown && !ended_;
}

bool SimPlatform::isLoaded(std::string_view window) const {
  const WindowId w = find(window);
  return w >= 0 && host_.window(w).loaded;
}

std::string SimPlatform::activeWindow() const {
  return !active_ || ended_ ? std::string() : name(*active_);
}

std::string SimPlatform::focusedControl() const {
  // The focus may lie in a shown window that is not active, and then does not count. The value
  // {-1, -1} fails this test too, so it is never used as an index below.
  if (!active_ || ended_ || focused_.first != *active_) return {};
  return std::string(host_.window(*active_).controls[focused_.second].design->name);
}

std::string SimPlatform::controlText(std::string_view window, std::string_view control) const {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  if (c < 0) throw std::invalid_argument("no such control: " + std::string(control));
  return host_.window(w).controls[c].text;
}

// Adds two offsets in twips: the forms' screen within the desktop, then the control within its
// form. An origin 100 pixels from the primary monitor's left edge, at 15 twips per pixel, and a
// control at left 300 give 1800. A window not made gives an empty rectangle; an unknown name
// throws.
TwipsRect SimPlatform::controlRect(std::string_view window, std::string_view control) const {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  if (c < 0) throw std::invalid_argument("no such control: " + std::string(control));
  const Native* n = native(w);
  if (!n) return {};
  // The control as the forms place it, from where the window's forms' screen lies on the desktop.
  const PixelRect form = host_.formScreen(w);
  const TwipsRect origin = toScreenTwips({n->inside.x + form.x, n->inside.y + form.y, 0, 0});
  const TwipsRect r = host_.controlRect(w, c);
  return {origin.left + r.left, origin.top + r.top, r.width, r.height};
}

TwipsRect SimPlatform::windowRect(std::string_view window) const {
  return toScreenTwips(windowPixels(window));
}

// A hidden window still reports its last place; one not made, or discarded, gives a zero
// rectangle.
PixelRect SimPlatform::windowPixels(std::string_view window) const {
  const WindowId w = find(window);
  if (w < 0) throw std::invalid_argument("no such window: " + std::string(window));
  const Native* n = native(w);
  return n ? n->outer : PixelRect{};
}

PixelRect SimPlatform::controlPixels(std::string_view window, std::string_view control) const {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  if (c < 0) throw std::invalid_argument("no such control: " + std::string(control));
  const Native* n = native(w);
  if (!n) return {};
  // Images and widgets are measured by different host calls, both counted from the window's
  // inside.
  const bool image = host_.window(w).controls[c].design->kind == ControlKind::Image;
  const PixelRect r = image ? host_.imagePixels(w, c) : host_.widgetPixels(w, c);
  return {n->inside.x + r.x, n->inside.y + r.y, r.width, r.height};
}

// Covers the primary monitor only, not the whole desktop: 1920 by 1080 pixels at 15 twips each
// give 28800 by 16200.
TwipsSize SimPlatform::screenTwips() const {
  const PixelRect screen = screenPixels();
  return {screen.width * options_.twipsPerPixel, screen.height * options_.twipsPerPixel};
}

// ---- host::Backend ----

host::Display SimPlatform::openDisplay() {
  return {layoutOf(options_), options_.twipsPerPixel};
}

bool SimPlatform::createNative(WindowId window, std::string& reason) {
  if (name(window) == options_.windowFails) {
    reason = "the window system refused it";
    return false;
  }
  // Making a window costs virtual time, so a timer may already be overdue when the current handler
  // returns.
  now_ += options_.nativeWindowMs;
  // Window ids index natives_, so the entry must exist before place() fills it in; ids skipped
  // over get entries that are not made.
  if (natives_.size() <= static_cast<std::size_t>(window)) natives_.resize(window + 1);
  natives_[window] = {.exists = true};
  place(window);
  return true;
}

void SimPlatform::showNative(WindowId window) {
  record("show " + name(window));
  // A window that is shown comes on top of the others, but gets no keys by itself.
  if (Native* n = made(window, "show")) {
    n->shown = true;
    raise(window);
  }
}

void SimPlatform::hideNative(WindowId window) {
  record("hide " + name(window));
  if (Native* n = made(window, "hide")) n->shown = false;
  // No other window takes over: none is active until the host or the test activates one.
  if (active_ == window) active_.reset();
}

void SimPlatform::focusNative(WindowId window, int control) {
  // A control of a window not shown cannot take the keys: on Windows it would take them from
  // whatever window has them.
  const Native* n = native(window);
  if (!n || !n->shown) {
    record("fault: focus on a window not shown");
    return;
  }
  // The window need not be active, but activateNative() clears the focus of a window that was not,
  // so a focus set before the activation is lost.
  focused_ = {window, control};
}

// Posted so that restored() reaches the host as an event of its own, after the handler that asked
// has returned.
void SimPlatform::restoreNative(WindowId window) {
  post(window, [this, window] {
    if (Native* n = made(window, "restore")) {
      n->shown = true;
      raise(window);
    }
    host_.restored(window);
  });
}

void SimPlatform::activateNative(WindowId window) {
  // Notes the request even when it is refused just below.
  activations_.push_back(name(window));
  const Native* n = native(window);
  if (!n || !n->shown) return;  // a window that is not shown cannot have the keys
  raise(window);
  // The focus goes with the activation, to no control. Unlike Windows' WM_ACTIVATE, no report
  // of it comes back: the host must finish what it asked for itself, as on X, where a toolkit may
  // handle the focus event after its own ideas of the focus.
  if (active_ != window) focused_ = {-1, -1};
  active_ = window;
}

void SimPlatform::destroyNative(WindowId window) {
  record("discard " + name(window));
  // The entry is emptied, not removed, since the ids of the other windows are positions in
  // natives_.
  if (Native* n = made(window, "discard")) *n = {};
  if (focused_.first == window) focused_ = {-1, -1};
  if (active_ == window) active_.reset();
}

void SimPlatform::maximizeNative(WindowId window) {
  record("maximize " + name(window));
  // place() reads the host's state afresh, so the host must have marked the window maximized
  // before this call for the frame to go.
  if (made(window, "maximize")) place(window);
}

void SimPlatform::moveNative(WindowId window, PixelRect outer) {
  record("move " + name(window));
  if (Native* n = made(window, "move")) {
    // The inside shifts by as much as the outer corner: from 100 to 130, an inside at 103 goes to
    // 133. The old outer corner is needed for this, so it is replaced last.
    n->inside.x += outer.x - n->outer.x;
    n->inside.y += outer.y - n->outer.y;
    n->outer = outer;
  }
}

void SimPlatform::changeMonitors(std::vector<Monitor> monitors) {
  // Changed before the delivery, so that conversions made while the host reacts already use the
  // new layout.
  options_.monitors = std::move(monitors);
  const PixelRect whole{0, 0, options_.screenWidthPixels, options_.screenHeightPixels};
  deliver([&] {
    host_.monitorsChanged(options_.monitors, whole,
                          [this](WindowId window) { return natives_[window].outer; });
  });
}

void SimPlatform::textChanged(WindowId window, int control) {
  const host::ControlState& c = host_.window(window).controls[control];
  // timeline() reads the control's name from between the first two spaces, so the two must change
  // together.
  record("text " + std::string(c.design->name) + " " + c.text);
}

void SimPlatform::imageMoved(WindowId window, int control, PixelRect /*before*/,
                             PixelRect /*after*/) {
  const host::ControlState& c = host_.window(window).controls[control];
  // Logs the host's own left and top, not the pixel rectangles passed in.
  record("move " + std::string(c.design->name) + " " + std::to_string(c.left) + " " +
         std::to_string(c.top));
}

void SimPlatform::endProgram() {
  // Must be reached from inside deliver(), which catches this; elsewhere it would escape to the
  // caller.
  throw ProgramEnded{};
}

StartResult SimPlatform::startProgram(const std::string& commandLine, int showState) {
  ++starts_;
  record("start " + commandLine + " " + std::to_string(showState));
  if (!options_.startFails) return {true, {}, {}};
  StartResult failed{false, "the file was not found", {}};
  record("start-failed " + failed.reason);
  return failed;
}

void SimPlatform::recordEvent(SaverEvent event, const std::string& text) {
  // The event is logged as its number, so reordering SaverEvent changes what tests read.
  record("log " + std::to_string(static_cast<int>(event)) + " " + text);
}

// ---- Helpers ----

void SimPlatform::record(std::string what) {
  // An entry made outside a delivery, such as the one in activate(), carries the number of the
  // last event delivered.
  log_.push_back({now_, std::move(what), event_});
}

// Drops a text only if the same event sets that control again later. "text Status a" and "text
// Status b" from one event leave the second; from two events, both stay.
std::vector<LogEntry> SimPlatform::timeline() const {
  std::vector<LogEntry> seen;
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const LogEntry& entry = log_[i];
    if (entry.what.starts_with("text ")) {
      // Keeps the space after the name, so that "text Time " does not match an entry for a control
      // named Timer.
      const std::string control = entry.what.substr(0, entry.what.find(' ', 5) + 1);
      bool replaced = false;
      for (std::size_t j = i + 1; j < log_.size() && log_[j].event == entry.event; ++j) {
        replaced = replaced || log_[j].what.starts_with(control);
      }
      if (replaced) continue;
    }
    seen.push_back(entry);
  }
  return seen;
}

std::string SimPlatform::name(WindowId window) const {
  return std::string(host_.window(window).design->name);
}

WindowId SimPlatform::find(std::string_view name) const {
  for (WindowId w = 0; w < host_.windowCount(); ++w) {
    if (host_.window(w).design->name == name) return w;
  }
  return -1;
}

int SimPlatform::findControl(WindowId window, std::string_view name) const {
  const auto& controls = host_.window(window).controls;
  for (int c = 0; c < static_cast<int>(controls.size()); ++c) {
    if (controls[c].design->name == name) return c;
  }
  return -1;
}

// Gives null for a negative id, one beyond natives_ and a discarded window. The pointer must not
// be kept across an event, since making a window can move the entries.
const SimPlatform::Native* SimPlatform::native(WindowId window) const {
  if (window < 0 || static_cast<std::size_t>(window) >= natives_.size()) return nullptr;
  return natives_[window].exists ? &natives_[window] : nullptr;
}

// Gives the writable entry, or logs a fault and returns null, so that a command on a missing
// window shows in the log instead of stopping the run.
SimPlatform::Native* SimPlatform::made(WindowId window, std::string_view what) {
  if (native(window)) return &natives_[window];
  record("fault: " + std::string(what) + " of a window never made");
  return nullptr;
}

// Where the host puts the window: a fixed tool window's frame and caption go around its inside.
void SimPlatform::place(WindowId window) {
  Native& n = natives_[window];
  const host::WindowState& w = host_.window(window);
  // Such a window has no frame, so its inside and outer rectangles are the same.
  if (w.maximized || w.design->border == Border::Borderless) {
    n.outer = host_.placement(window, host_.insidePixels(window));
    n.inside = n.outer;
    return;
  }
  const PixelSize inside = host_.insidePixels(window);
  // The frame counts on both sides, the caption once. With a frame of 3 and a caption of 18, an
  // inside of 200 by 100 needs 206 by 124 and starts 3 across and 21 down.
  n.outer = host_.placement(window, {inside.width + 2 * kToolFramePixels,
                                     inside.height + 2 * kToolFramePixels + kToolCaptionPixels});
  n.inside = {n.outer.x + kToolFramePixels, n.outer.y + kToolFramePixels + kToolCaptionPixels,
              inside.width, inside.height};
}

// Among the shown windows whose outer rectangle holds the point, the highest stackedAt wins; -1
// means bare desktop.
WindowId SimPlatform::windowAt(double x, double y) const {
  WindowId top = -1;
  for (WindowId w = 0; w < static_cast<WindowId>(natives_.size()); ++w) {
    const Native& n = natives_[w];
    if (!n.exists || !n.shown || !contains(n.outer, x, y)) continue;
    if (top < 0 || n.stackedAt > natives_[top].stackedAt) top = w;
  }
  return top;
}

PixelRect SimPlatform::screenPixels() const {
  const MonitorLayout layout = layoutOf(options_);
  // The primary monitor's place is relative to the surface, so the two add up: a surface at -1280
  // with the primary at 1280 inside it puts the primary at 0.
  return {layout.surface.x + layout.primary.x, layout.surface.y + layout.primary.y,
          layout.primary.width, layout.primary.height};
}

TwipsRect SimPlatform::toScreenTwips(const PixelRect& r) const {
  const PixelRect screen = screenPixels();
  const double tpp = options_.twipsPerPixel;
  // Only the position is shifted, not the size. The casts cut towards zero: at 7.5 twips per
  // pixel, 3 pixels become 22 twips and -3 become -22.
  return {static_cast<int>((r.x - screen.x) * tpp), static_cast<int>((r.y - screen.y) * tpp),
          static_cast<int>(r.width * tpp), static_cast<int>(r.height * tpp)};
}

}  // namespace velmor::sim
