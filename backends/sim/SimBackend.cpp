/*
 * Stands in for a window system under the host, so that a test can drive a run and read back what
 * happened. Test input goes through deliver, which runs the host's handler, then the tasks it
 * posted, then tells a resting pointer about changed windows. The host answers through the backend
 * calls, which change the kept windows, the active window, the focus and the one timer, and mostly
 * leave a line in the log. The clock is a plain number that moves only when code here moves it, so
 * no real time passes. Window ids are indexes into natives_.
 */
#include "backends/sim/SimBackend.h"

#include <algorithm>
#include <stdexcept>

namespace velmor::sim {

namespace {

// Thrown by endProgram and caught where the platform delivers the event: it unwinds the handler,
// so nothing after the call runs.
struct ProgramEnded {};

// A timer armed again and again for the same millisecond is a fault of the host's, not a clock.
constexpr int kMostWakeupsInOneMillisecond = 1000;
constexpr int kSpace = 32;
constexpr int kF4 = 115;
constexpr int kAltDown = 4;

MonitorLayout layoutOf(const SimOptions& options) {
  const PixelRect screen{0, 0, options.screenWidthPixels, options.screenHeightPixels};
  if (options.monitors.empty()) return layoutMonitors(std::vector<Monitor>{{screen, true}}, screen);
  return layoutMonitors(options.monitors, screen);
}

}  // namespace

SimBackend::SimBackend(SimOptions options) : options_(std::move(options)) {}

// ---- Driving ----

void SimBackend::deliver(const std::function<void()>& handler) {
  if (ended_) return;
  ++event_;
  // A full copy, because the handler changes the entries in place and may lengthen the vector. It
  // is compared with natives_ once all posted tasks are done.
  const std::vector<Native> before = natives_;
  try {
    handler();
    // What the handler posted runs once it is done, each task an event of its own.
    while (!posted_.empty() && !ended_) {
      // The task is moved out and erased before it runs: it may post again, and a growing vector
      // would move the element being run. What it posts joins the end of the queue and runs in
      // this same loop.
      const std::function<void()> task = std::move(posted_.front());
      posted_.erase(posted_.begin());
      ++event_;
      task();
    }
    // The windows under a pointer at rest changed: it is told where it is, as Windows tells
    // the window under it with a move.
    if (pointer_ && windowsChangedSince(before)) {
      // The pointer is told once per delivery. Windows that move in answer to this report are not
      // compared again, so a window that dodges the pointer cannot loop here.
      ++event_;
      reportPointer(pointer_->first, pointer_->second);
    }
  } catch (const ProgramEnded&) {
    // The exception has also skipped the remaining posted tasks and the pointer report. They stay
    // undone, since later deliveries return at the first test.
    ended_ = true;
    record("end");
  }
}

void SimBackend::post(WindowId /*window*/, std::function<void()> task) {
  // Only deliver empties this queue, so a task posted outside a delivery waits for the next one,
  // after that one's handler.
  posted_.push_back(std::move(task));
}

void SimBackend::advanceTo(std::int64_t ms) {
  int sameMillisecond = 0;
  // Each firing happens at its own due time, not at the target. From 0, with a timer due at 100
  // that the host arms again for 100 ms, advancing to 250 fires at 100 and 200 and leaves the
  // clock at 250 with the next firing due at 300.
  while (!ended_ && timerDue_ && *timerDue_ <= ms) {
    // The due time can lie behind the clock, since making a native window moves the clock without
    // firing anything. The timer then fires late, at the present time, and the clock never runs
    // backwards.
    const std::int64_t at = std::max(now_, *timerDue_);
    sameMillisecond = at == now_ ? sameMillisecond + 1 : 0;
    // Counts firings in a row that left the clock where it was; one at a later millisecond sets it
    // back to 0. Past the limit the loop stops with the timer still armed, and the clock goes on
    // to the target below.
    if (sameMillisecond > kMostWakeupsInOneMillisecond) {
      record("timer armed in a loop");
      break;
    }
    now_ = at;
    // Cleared before the delivery, not after it, or the timer that the handler arms would be lost.
    timerDue_.reset();  // it fires once; the host arms it again
    deliver([&] { attachedHost().timerFired(); });
  }
  // A run that ended keeps the time of its end, and a target in the past changes nothing.
  if (!ended_ && ms > now_) now_ = ms;
}

void SimBackend::holdUp(std::int64_t ms) {
  if (ended_) return;
  // The clock moves first, unlike in advanceTo. With a timer due at 100, a hold-up of 500 from 0
  // fires it once, at 500, and a timer armed by that handler waits for the next advance.
  now_ += ms;
  if (timerDue_ && *timerDue_ <= now_) {
    timerDue_.reset();
    deliver([&] { attachedHost().timerFired(); });
  }
}

void SimBackend::key(int keyCode, int shift) {
  // The id is copied because keyDown may change active_; the system's own action must still go to
  // the window that got the key.
  if (const std::optional<WindowId> w = active_) {
    deliver([&] {
      if (!attachedHost().keyDown(*w, keyCode, shift)) systemKey(*w, keyCode, shift);
    });
  }
}

void SimBackend::systemKey(WindowId window, int keyCode, int shift) {
  const host::WindowState& state = attachedHost().window(window);
  // A push button with the focus presses itself on Space.
  if (keyCode == kSpace && focused_.first == window && focused_.second >= 0 &&
      state.controls[focused_.second].design->kind == ControlKind::Button) {
    attachedHost().buttonClicked(window, focused_.second);
    return;
  }
  // The system's own Alt+F4, on a window whose close box it draws.
  if (keyCode == kF4 && (shift & kAltDown) && options_.systemDrawsCaptions &&
      state.design->controlBox) {
    attachedHost().closeRequested(window);
  }
}

void SimBackend::movePointerPixels(double x, double y) {
  if (ended_) return;
  // Stored before the delivery, so if the host changes its windows in answer to this move, deliver
  // reports the same point a second time.
  pointer_ = {x, y};
  deliver([&] { reportPointer(x, y); });
}

void SimBackend::reportPointer(double x, double y) {
  // The topmost window is chosen by its outer rectangle, so a point on its frame reaches nobody,
  // even when another window's inside lies beneath.
  const WindowId w = windowAt(x, y);
  if (w < 0) return;
  // Only the window's inside reports movement: not its frame or title bar.
  const PixelRect& inside = natives_[w].inside;
  if (!contains(inside, x, y)) return;
  attachedHost().pointerMoved(w, x - inside.x, y - inside.y, x, y, 0, 0);
}

bool SimBackend::windowsChangedSince(const std::vector<Native>& before) const {
  if (before.size() != natives_.size()) return true;
  for (std::size_t w = 0; w < before.size(); ++w) {
    const Native& was = before[w];
    const Native& is = natives_[w];
    // Raising a window gives it a new stacking number even if it was already on top, so that
    // counts as a change too. A new notice does not, as it moves nothing under the pointer.
    if (was.exists != is.exists || was.shown != is.shown || was.outer != is.outer ||
        was.stackedAt != is.stackedAt) {
      return true;
    }
  }
  return false;
}

void SimBackend::movePointer(double x, double y) {
  const PixelRect screen = screenPixels();
  // At 15 twips a pixel, x = 300 is 20 pixels right of the primary monitor's left edge, wherever
  // that monitor stands on the desktop.
  movePointerPixels(screen.x + x / options_.twipsPerPixel, screen.y + y / options_.twipsPerPixel);
}

void SimBackend::click(std::string_view window, std::string_view control) {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  // Unknown names do nothing here. The test must come before controlPixels, which throws for them.
  if (c < 0 || !native(w)) return;
  const PixelRect r = controlPixels(window, control);
  // A hidden window, or one covered at the control's middle, gets no click.
  if (windowAt(r.x + r.width / 2.0, r.y + r.height / 2.0) != w) return;
  deliver([&] { attachedHost().buttonClicked(w, c); });
}

void SimBackend::closeBox(std::string_view window) {
  const WindowId w = find(window);
  if (w < 0 || !native(w) || ended_) return;
  deliver([&] { attachedHost().closeRequested(w); });
}

void SimBackend::activate(std::string_view window) {
  const WindowId w = find(window);
  const Native* n = w < 0 ? nullptr : native(w);
  if (!n || !n->shown || active_ == w || ended_) return;
  record("activate " + name(w));
  // As on an X server with no window manager, the click goes to the program, which must bring
  // the window to the front itself.
  deliver([&] { attachedHost().windowClicked(w); });
}

void SimBackend::minimize(std::string_view window) {
  const WindowId w = find(window);
  Native* n = w < 0 || !native(w) ? nullptr : &natives_[w];
  if (!n || !n->shown || ended_) return;
  n->shown = false;
  // focused_ may keep its old value: no key is delivered and no focus reported while active_ is
  // empty, and activating a window that was not active clears it first.
  if (active_ == w) active_.reset();
  deliver([&] { attachedHost().minimized(w); });
}

void SimBackend::switchTo(std::string_view window) {
  const WindowId w = find(window);
  const Native* n = w < 0 ? nullptr : native(w);
  if (!n || !n->shown || active_ == w || ended_) return;
  raise(w);
  active_ = w;
  // Cleared before the host is told, so that a focus the host sets through focusNative while
  // handling the activation survives.
  focused_ = {-1, -1};
  // Where the host put no focus, the system gives it to the window itself.
  deliver([&] {
    if (!attachedHost().activated(w)) focused_ = {w, -1};
  });
}

// ---- Inspection ----

bool SimBackend::isVisible(std::string_view window) const {
  const WindowId w = find(window);
  const Native* n = w < 0 ? nullptr : native(w);
  return n && n->shown && !ended_;
}

bool SimBackend::isLoaded(std::string_view window) const {
  const WindowId w = find(window);
  return w >= 0 && attachedHost().window(w).loaded;
}

std::string SimBackend::activeWindow() const {
  return !active_ || ended_ ? std::string() : name(*active_);
}

std::string SimBackend::focusedControl() const {
  if (!active_ || ended_ || focused_.first != *active_ || focused_.second < 0) return {};
  return std::string(attachedHost().window(*active_).controls[focused_.second].design->name);
}

std::string SimBackend::controlText(std::string_view window, std::string_view control) const {
  // Throws for a name that does not exist, so a misspelt name in a test fails instead of giving an
  // empty text.
  const auto [w, c] = controlNamed(window, control);
  return attachedHost().window(w).controls[c].text;
}

TwipsRect SimBackend::controlRect(std::string_view window, std::string_view control) const {
  const auto [w, c] = controlNamed(window, control);
  const Native* n = native(w);
  if (!n) return {};
  // The control as the forms place it, from where the window's forms' screen lies on the desktop.
  const PixelRect form = attachedHost().formScreen(w);
  const TwipsRect origin = toScreenTwips({n->inside.x + form.x, n->inside.y + form.y, 0, 0});
  const TwipsRect r = attachedHost().controlRect(w, c);
  return {origin.left + r.left, origin.top + r.top, r.width, r.height};
}

TwipsRect SimBackend::windowRect(std::string_view window) const {
  return toScreenTwips(windowPixels(window));
}

PixelRect SimBackend::windowPixels(std::string_view window) const {
  const WindowId w = find(window);
  if (w < 0) throw std::invalid_argument("no such window: " + std::string(window));
  const Native* n = native(w);
  return n ? n->outer : PixelRect{};
}

PixelRect SimBackend::controlPixels(std::string_view window, std::string_view control) const {
  const auto [w, c] = controlNamed(window, control);
  const Native* n = native(w);
  if (!n) return {};
  const bool image = attachedHost().window(w).controls[c].design->kind == ControlKind::Image;
  // Both answers are relative to the window's inside, hence the shift below. An image is asked for
  // separately from the other kinds of control.
  const PixelRect r = image ? attachedHost().imagePixels(w, c) : attachedHost().widgetPixels(w, c);
  return {n->inside.x + r.x, n->inside.y + r.y, r.width, r.height};
}

std::string SimBackend::noticeShown(std::string_view window) const {
  const WindowId w = find(window);
  const Native* n = w < 0 ? nullptr : native(w);
  // Gives the text stored at the last noticeChanged, not the host's present one, so a change the
  // host did not announce shows up as an old notice.
  return n && n->shown && !ended_ ? n->notice : std::string();
}

TwipsSize SimBackend::screenTwips() const {
  const PixelRect screen = screenPixels();
  return {screen.width * options_.twipsPerPixel, screen.height * options_.twipsPerPixel};
}

// ---- host::Backend ----

host::Host& SimBackend::attachedHost() const {
  if (!attached_) throw std::logic_error("the host never attached itself to its backend");
  return *attached_;
}

bool SimBackend::armTimer(std::int64_t delayMs, std::string& reason) {
  if (options_.timerFails) {
    reason = "the system has no timer left";
    return false;
  }
  // Replaces whatever was armed, as there is one timer. A delay of 100 with 15 ms of earliness
  // falls due 85 ms from now; a delay of 10 falls due at once, not in the past.
  timerDue_ = now_ + std::max<std::int64_t>(0, delayMs - options_.timerEarlyMs);
  return true;
}

bool SimBackend::drawsCloseBox(WindowId window) const {
  const host::WindowState& w = attachedHost().window(window);
  return !options_.systemDrawsCaptions && !w.maximized && w.design->border != Border::Borderless;
}

host::Display SimBackend::openDisplay() {
  return {layoutOf(options_), options_.twipsPerPixel};
}

bool SimBackend::createNative(WindowId window, std::string& reason) {
  if (name(window) == options_.windowFails) {
    reason = "the window system refused it";
    return false;
  }
  now_ += options_.nativeWindowMs;
  // Ids need not come in order: if 3 is made first, entries 0 to 2 are added as windows that do
  // not exist.
  if (natives_.size() <= static_cast<std::size_t>(window)) natives_.resize(window + 1);
  natives_[window] = {.exists = true};
  // place writes into the entry, so it must follow the assignment above. The window stays hidden
  // until showNative.
  place(window);
  return true;
}

void SimBackend::showNative(WindowId window) {
  record("show " + name(window));
  // A window that is shown comes on top of the others, but gets no keys by itself.
  if (Native* n = nativeOrFault(window, "show")) {
    n->shown = true;
    raise(window);
  }
}

void SimBackend::hideNative(WindowId window) {
  record("hide " + name(window));
  if (Native* n = nativeOrFault(window, "hide")) n->shown = false;
  if (active_ == window) active_.reset();
}

void SimBackend::focusNative(WindowId window, int control) {
  // A control of a window not shown cannot take the keys: on Windows it would take them from
  // whatever window has them.
  const Native* n = native(window);
  if (!n || !n->shown) {
    record("fault: focus on a window not shown");
    return;
  }
  // The window need not be active yet; focusedControl reports the control only once it is.
  focused_ = {window, control};
}

void SimBackend::restoreNative(WindowId window) {
  // Posted, so the window comes back only after the present handler has returned. The task keeps
  // the id and looks the window up again, since it may be gone or moved in memory by then.
  post(window, [this, window] {
    if (Native* n = nativeOrFault(window, "restore")) {
      n->shown = true;
      raise(window);
    }
    attachedHost().restored(window);
  });
}

void SimBackend::activateNative(WindowId window) {
  activations_.push_back(name(window));
  const Native* n = native(window);
  if (!n || !n->shown) return;  // a window that is not shown cannot have the keys
  raise(window);
  // The focus goes with the activation, to no control. Unlike Windows' WM_ACTIVATE, no report
  // of it comes back: the host must finish what it asked for itself, as on X, where a toolkit may
  // handle the focus event after its own ideas of the focus.
  if (active_ != window) focused_ = {-1, -1};
  // Activating the window that is already active leaves its focused control alone.
  active_ = window;
}

void SimBackend::destroyNative(WindowId window) {
  record("discard " + name(window));
  // The entry is emptied, not erased, because erasing would shift the ids of later windows. Any
  // further use is logged as a fault until the window is made again.
  if (Native* n = nativeOrFault(window, "discard")) *n = {};
  if (focused_.first == window) focused_ = {-1, -1};
  if (active_ == window) active_.reset();
}

void SimBackend::maximizeNative(WindowId window) {
  record("maximize " + name(window));
  // place reads the maximized flag from the host's state, so the host must have set it before this
  // call.
  if (nativeOrFault(window, "maximize")) place(window);
}

// The window is painted anew, as a native one is: the saver's own window shows the notice.
void SimBackend::noticeChanged(WindowId saver) {
  record("notice " + attachedHost().notice());
  if (Native* n = nativeOrFault(saver, "notice")) {
    n->notice = attachedHost().saverWindow() == saver ? attachedHost().notice() : std::string();
  }
}

void SimBackend::moveNative(WindowId window, PixelRect outer) {
  record("move " + name(window));
  if (Native* n = nativeOrFault(window, "move")) {
    // The inside moves by the same step as the frame's corner, so this must come before outer is
    // overwritten. A frame going from 100,100 to 140,90 takes the inside 40 right and 10 up.
    n->inside.x += outer.x - n->outer.x;
    n->inside.y += outer.y - n->outer.y;
    n->outer = outer;
  }
}

void SimBackend::changeMonitors(std::vector<Monitor> monitors) {
  // Changed before the host hears of it, because conversions between twips and pixels read the
  // primary monitor from these options.
  options_.monitors = std::move(monitors);
  const PixelRect whole{0, 0, options_.screenWidthPixels, options_.screenHeightPixels};
  deliver([&] {
    attachedHost().monitorsChanged(options_.monitors, whole,
                          [this](WindowId window) { return natives_[window].outer; });
  });
}

void SimBackend::systemMoves(std::string_view window, int x, int y) {
  const WindowId w = find(window);
  if (w < 0 || !native(w) || !natives_[w].shown) return;
  // The move is made inside the delivery so that the comparison there sees it and the resting
  // pointer is told. The host itself gets no call about the move.
  deliver([&] {
    Native& n = natives_[w];
    n.inside.x += x - n.outer.x;
    n.inside.y += y - n.outer.y;
    n.outer.x = x;
    n.outer.y = y;
  });
}

void SimBackend::textChanged(WindowId window, int control) {
  const host::ControlState& c = attachedHost().window(window).controls[control];
  // timeline takes this line apart by its spaces: the word, the control's name, then the text.
  // Change both together.
  record("text " + std::string(c.design->name) + " " + c.text);
}

void SimBackend::imageMoved(WindowId window, int control, PixelRect /*before*/,
                            PixelRect /*after*/) {
  const host::ControlState& c = attachedHost().window(window).controls[control];
  record("move " + std::string(c.design->name) + " " + std::to_string(c.left) + " " +
         std::to_string(c.top));
}

void SimBackend::endProgram() {
  // Whatever can reach this call must run under deliver, the one place that catches it, and code
  // in between must let it pass.
  throw ProgramEnded{};
}

StartResult SimBackend::startProgram(const std::string& commandLine, int showState) {
  // Failed starts count too; the log then holds both the start and the failure.
  ++starts_;
  record("start " + commandLine + " " + std::to_string(showState));
  if (!options_.startFails) return {true, {}, {}};
  StartResult failed{false, "the file was not found", {}};
  record("start-failed " + failed.reason);
  return failed;
}

void SimBackend::recordEvent(SaverEvent event, const std::string& text) {
  record("log " + std::to_string(static_cast<int>(event)) + " " + text);
}

// ---- Helpers ----

void SimBackend::record(std::string what) {
  log_.push_back({now_, std::move(what), event_});
}

std::vector<LogEntry> SimBackend::timeline() const {
  std::vector<LogEntry> seen;
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const LogEntry& entry = log_[i];
    if (entry.what.starts_with("text ")) {
      // Cuts "text clock 12:00" down to "text clock ", with the closing space, so that a control
      // named clock2 is not taken for clock. Even an empty text has that second space.
      const std::string control = entry.what.substr(0, entry.what.find(' ', 5) + 1);
      bool replaced = false;
      // The event number only grows, so the lines of one event stand together and the search can
      // stop at the first line of another.
      for (std::size_t j = i + 1; j < log_.size() && log_[j].event == entry.event; ++j) {
        replaced = replaced || log_[j].what.starts_with(control);
      }
      if (replaced) continue;
    }
    seen.push_back(entry);
  }
  return seen;
}

std::string SimBackend::name(WindowId window) const {
  return std::string(attachedHost().window(window).design->name);
}

WindowId SimBackend::find(std::string_view name) const {
  for (WindowId w = 0; w < attachedHost().windowCount(); ++w) {
    if (attachedHost().window(w).design->name == name) return w;
  }
  return -1;
}

std::pair<WindowId, int> SimBackend::controlNamed(std::string_view window,
                                                  std::string_view control) const {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  // An unknown window also leaves c at -1, so this one test covers both names.
  if (c < 0) throw std::invalid_argument("no such control: " + std::string(control));
  return {w, c};
}

int SimBackend::findControl(WindowId window, std::string_view name) const {
  const auto& controls = attachedHost().window(window).controls;
  for (int c = 0; c < static_cast<int>(controls.size()); ++c) {
    if (controls[c].design->name == name) return c;
  }
  return -1;
}

const SimBackend::Native* SimBackend::native(WindowId window) const {
  if (window < 0 || static_cast<std::size_t>(window) >= natives_.size()) return nullptr;
  return natives_[window].exists ? &natives_[window] : nullptr;
}

SimBackend::Native* SimBackend::nativeOrFault(WindowId window, std::string_view what) {
  // The pointer is good only until createNative lengthens the vector, so don't keep it across a
  // call that may make a window.
  if (native(window)) return &natives_[window];
  record("fault: " + std::string(what) + " of a window never made");
  return nullptr;
}

// Where the host puts the window: a fixed tool window's frame and caption go around its inside.
void SimBackend::place(WindowId window) {
  Native& n = natives_[window];
  const host::WindowState& w = attachedHost().window(window);
  if (w.maximized || w.design->border == Border::Borderless) {
    n.outer = attachedHost().placement(window, attachedHost().insidePixels(window));
    n.inside = n.outer;
    return;
  }
  const PixelSize inside = attachedHost().insidePixels(window);
  // The host is given the outer size and answers with the place. An inside of 200 by 100 gives an
  // outer size of 206 by 124, and the inside starts 3 pixels right of and 21 below the outer
  // corner.
  n.outer =
      attachedHost().placement(window, {inside.width + 2 * kToolFramePixels,
                                        inside.height + 2 * kToolFramePixels + kToolCaptionPixels});
  n.inside = {n.outer.x + kToolFramePixels, n.outer.y + kToolFramePixels + kToolCaptionPixels,
              inside.width, inside.height};
}

WindowId SimBackend::windowAt(double x, double y) const {
  WindowId top = -1;
  for (WindowId w = 0; w < static_cast<WindowId>(natives_.size()); ++w) {
    const Native& n = natives_[w];
    if (!n.exists || !n.shown || !contains(n.outer, x, y)) continue;
    if (top < 0 || n.stackedAt > natives_[top].stackedAt) top = w;
  }
  return top;
}

PixelRect SimBackend::screenPixels() const {
  const MonitorLayout layout = layoutOf(options_);
  // The primary monitor's place counts from the surface's corner, so the two are added: a surface
  // at -1280 with the primary at 1280 within it gives 0 on the desktop.
  return {layout.surface.x + layout.primary.x, layout.surface.y + layout.primary.y,
          layout.primary.width, layout.primary.height};
}

TwipsRect SimBackend::toScreenTwips(const PixelRect& r) const {
  const PixelRect screen = screenPixels();
  const double tpp = options_.twipsPerPixel;
  // Only the position is taken relative to the primary monitor. With that monitor at 1280 and 15
  // twips a pixel, a left edge at 1300 becomes 300, and one at 1270 becomes -150.
  return {static_cast<int>((r.x - screen.x) * tpp), static_cast<int>((r.y - screen.y) * tpp),
          static_cast<int>(r.width * tpp), static_cast<int>(r.height * tpp)};
}

}  // namespace velmor::sim
