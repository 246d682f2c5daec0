#include "host/host.h"

#include <algorithm>
#include <cstdlib>

#include "platform/convert.h"
#include "platform/elide.h"

namespace velmor::host {

namespace {

// A wakeup this early still delivers the tick: native timers round their delay to milliseconds.
constexpr std::int64_t kTimerSlackMs = 2;
constexpr int kNoticeMarginTwips = 240;
constexpr int kEnter = 13;
constexpr int kSpace = 32;
constexpr int kF4 = 115;
constexpr int kAltDown = 4;  // in a key's shift state

bool contains(const TwipsRect& r, double x, double y) {
  return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

}  // namespace

Host::Host(Backend& backend, Services& services) : backend_(backend), services_(services) {
  backend_.attach(*this);
}

// ---- Program-wide services ----

// The forms' screen is the primary monitor; the saver's surface covers every monitor.
TwipsSize Host::screenSize() {
  const Display& d = display();
  return {d.layout.primary.width * d.twipsPerPixel, d.layout.primary.height * d.twipsPerPixel};
}

void Host::endProgram() {
  backend_.endProgram();
  std::abort();  // a backend's end never comes back
}

double Host::random() {
  return generator_.next();
}

void Host::recordEvent(SaverEvent event, const std::string& text) {
  services_.recordEvent(event, text);
  backend_.onRecorded(event);
}

void Host::showNotice(const std::string& text) {
  notice_ = text;
  if (const std::optional<WindowId> saver = saverWindow()) backend_.noticeChanged(*saver);
}

// ---- Windows ----

WindowId Host::createWindow(const WindowDesign& design, Form& form) {
  WindowState window{&design, &form, {}};
  for (const ControlDesign& control : design.controls) {
    window.controls.push_back(
        {&control, std::string(control.text), control.rect.left, control.rect.top});
  }
  window.maximized = design.maximized;
  for (WindowId w = 0; w < windowCount(); ++w) {
    if (!windows_[w].discarded) continue;
    windows_[w] = std::move(window);
    return w;
  }
  windows_.push_back(std::move(window));
  return static_cast<WindowId>(windows_.size() - 1);
}

void Host::load(WindowId id) {
  WindowState& window = windows_[id];
  window.loaded = true;
  for (int c = 0; c < static_cast<int>(window.controls.size()); ++c) {
    if (window.controls[c].design->kind != ControlKind::Timer) continue;
    window.controls[c].ticks = 0;
    window.controls[c].tickedInWakeup = 0;
    startingTimers_.push_back({id, c});
  }
  ++loadDepth_;
  struct EndOfLoad {
    int& depth;
    ~EndOfLoad() { --depth; }
  };
  {
    const EndOfLoad end{loadDepth_};
    window.form->onLoad();
  }
  if (loadDepth_ > 0) return;
  // Every timer loaded in this one event starts as the event ends: one time base, so that ticks
  // falling due together wake the program once.
  const std::int64_t now = backend_.nowMs();
  for (const auto& [w, c] : startingTimers_) {
    ControlState& timer = windows_[w].controls[c];
    timer.nextTickMs = now + timer.design->intervalMs;
  }
  startingTimers_.clear();
  armTimer();
}

void Host::show(WindowId id) {
  ensureNative(id);
  windows_[id].visible = true;
  raiseInOrder(id);
  backend_.showNative(id);
  activate(id);
}

void Host::hide(WindowId id) {
  WindowState& window = windows_[id];
  if (!window.visible) return;
  // Hiding a window behind another changes nothing in front.
  const bool wasFront = frontWindow() == id;
  window.visible = false;
  backend_.hideNative(id);
  if (wasFront) activateFront();
}

void Host::maximize(WindowId id) {
  ensureNative(id);
  windows_[id].maximized = true;
  backend_.maximizeNative(id);
}

void Host::refresh(WindowId id) {
  ensureNative(id);
  backend_.repaintNow(id);
  // The picture is decoded once the start-up is done, so it never delays the black screen or
  // the dialog.
  if (!pictureRequested_) {
    pictureRequested_ = true;
    backend_.post(id, [this, id] {
      if (decodePicture() && windows_[id].hasNative) backend_.invalidate(id);
    });
  }
}

// A saver that cannot show its windows must not run on unseen: nothing of it has started yet (its
// timers start once the load step is done), so it says why and ends.
void Host::ensureNative(WindowId id) {
  if (windows_[id].hasNative) return;
  std::string reason;
  if (!backend_.createNative(id, reason)) {
    recordEvent(SaverEvent::WindowFailed, "Could not make the window " +
                                              std::string(windows_[id].design->name) + ": " +
                                              reason + "; the saver ended and started nothing");
    endProgram();
  }
  windows_[id].hasNative = true;
}

// ---- Controls ----

void Host::setText(WindowId id, int control, const std::string& text) {
  windows_[id].controls[control].text = text;
  if (windows_[id].hasNative) backend_.textChanged(id, control);
}

std::string Host::text(WindowId id, int control) {
  return windows_[id].controls[control].text;
}

void Host::moveControl(WindowId id, int control, int left, int top) {
  const PixelRect before = imagePixels(id, control);
  ControlState& c = windows_[id].controls[control];
  c.left = left;
  c.top = top;
  if (windows_[id].hasNative) backend_.imageMoved(id, control, before, imagePixels(id, control));
}

TwipsSize Host::controlSize(WindowId id, int control) {
  const ControlState& c = windows_[id].controls[control];
  if (c.design->kind == ControlKind::Image) {
    decodePicture();
    const PixelSize size = picturePixels(c);
    const double tpp = display().twipsPerPixel;
    return {size.width * tpp, size.height * tpp};
  }
  return {static_cast<double>(c.design->rect.width), static_cast<double>(c.design->rect.height)};
}

bool Host::decodePicture() {
  if (pictureTried_) return false;
  pictureTried_ = true;
  picture_ = backend_.decodePicture();
  return true;
}

PixelSize Host::picturePixels(const ControlState& control) const {
  if (picture_) return *picture_;
  return {control.design->picturePixelsWide, control.design->picturePixelsHigh};
}

// ---- Input ----

bool Host::keyDown(WindowId id, int keyCode, int shift) {
  WindowState& window = windows_[id];
  if (!window.visible) return false;
  if (window.design->keyPreview) {
    window.form->onKeyDown(keyCode, shift);
    return true;
  }
  // Alt+F4 is the close box's key. Where a window system draws the close box it acts on the key
  // itself; where the backend draws it, nothing would.
  if (keyCode == kF4 && (shift & kAltDown) && window.design->controlBox &&
      backend_.drawsCloseBox(id)) {
    closeRequested(id);
    return true;
  }
  // The focused button presses on Enter as on Space.
  const int button = focusControl(id);
  if (button < 0 || (keyCode != kEnter && keyCode != kSpace)) return false;
  window.form->onClick(button);
  return true;
}

// A hidden button presses nothing, however late the press comes (a reader's action, queued).
void Host::buttonClicked(WindowId id, int control) {
  WindowState& window = windows_[id];
  if (!window.loaded || !window.visible) return;
  if (window.controls[control].design->kind != ControlKind::Button) return;
  window.form->onClick(control);
}

void Host::windowClicked(WindowId id) {
  if (!windows_[id].visible) return;
  raiseInOrder(id);
  activate(id);
}

bool Host::activated(WindowId id) {
  if (!windows_[id].visible) return false;
  raiseInOrder(id);
  return giveFocusToControl(id);
}

void Host::pointerMoved(WindowId id, double x, double y, double desktopX, double desktopY,
                        int buttons, int shift) {
  const std::pair<double, double> at{desktopX, desktopY};
  const bool atRest = pointerAt_ == at;
  pointerAt_ = at;
  if (atRest) return;
  // Positions are on the forms' screen: negative to the left of the primary monitor and above it.
  WindowState& window = windows_[id];
  if (!window.visible) return;
  const PixelRect screen = formScreen(id);
  const double tpp = display().twipsPerPixel;
  x = (x - screen.x) * tpp;
  y = (y - screen.y) * tpp;
  // Movement over a control belongs to the control, not to the window's surface.
  for (int c = 0; c < static_cast<int>(window.controls.size()); ++c) {
    if (window.controls[c].design->kind == ControlKind::Timer) continue;
    if (contains(controlRect(id, c), x, y)) return;
  }
  window.form->onPointerMove(buttons, shift, x, y);
}

// Each shown window comes to the front again in the host's order, the one in front last, and so
// takes the keys and its focus.
void Host::activationDropped() {
  const std::vector<WindowId> order = frontToBack();
  for (auto w = order.rbegin(); w != order.rend(); ++w) activate(*w);
}

// Nothing of the saver stays minimized, so that "STOP SHUTDOWN!" can always be reached: a shown
// window comes straight back. The dialog takes the front again; the saver, which some window
// managers minimize with it (and whose activation they report meanwhile), only when nothing else
// of ours is shown; else the window in front comes over it again, as the system maps a window it
// restores on top.
void Host::minimized(WindowId id) {
  if (windows_[id].visible) backend_.restoreNative(id);
}

void Host::restored(WindowId id) {
  if (!windows_[id].visible) return;
  if (saverWindow() == id) {
    for (WindowId w = 0; w < windowCount(); ++w) {
      if (w != id && windows_[w].visible) return activateFront();
    }
  }
  raiseInOrder(id);
  activate(id);
}

void Host::closeRequested(WindowId id) {
  const WindowState& window = windows_[id];
  if (!window.visible) return;
  if (window.design->closeEnds) endProgram();
  discard(id);
}

// A window that is no longer whole on a monitor (its monitor went, or a smaller mode cut it
// off) is partly out of the user's sight: "STOP SHUTDOWN!" and the close box must stay within
// reach.
void Host::monitorsChanged(std::span<const Monitor> monitors, PixelRect whole,
                           const std::function<PixelRect(WindowId)>& placed) {
  display();  // the layout replaced is the one opened
  display_->layout = layoutMonitors(monitors, whole);
  for (WindowId w = 0; w < windowCount(); ++w) {
    const WindowState& window = windows_[w];
    if (!window.hasNative) continue;
    if (window.maximized) {
      backend_.maximizeNative(w);
      backend_.invalidate(w);
    } else if (window.visible) {
      const PixelRect now = placed(w);
      if (!wholeOnOneMonitor(monitors, whole, now)) {
        backend_.moveNative(w, placement(w, {now.width, now.height}));
      }
    }
  }
}

// The close box discards the window with its controls and timers; a later use makes it anew.
void Host::discard(WindowId id) {
  WindowState& window = windows_[id];
  const bool wasFront = frontWindow() == id;
  window.loaded = false;
  window.visible = false;
  window.hasNative = false;
  window.discarded = true;
  backend_.destroyNative(id);
  armTimer();
  if (wasFront) activateFront();
  window.form->onDiscard();
}

// ---- Timers ----

// Tick n of a timer is due at its start + n x period, whatever the small lateness of earlier
// ticks, so timers never drift. A wakeup delivers every tick due by then, in time order, but at
// most one of each timer: after a hold-up (a stopped process, a paused machine, a long handler) a
// timer ticks once, late, and goes on a period from then. The ticks it missed never come, so a
// hold-up never spends the countdown in a burst the user cannot see.
void Host::timerFired() {
  const std::int64_t now = backend_.nowMs();
  const std::uint64_t wakeup = ++wakeups_;
  for (;;) {
    const DueTick next = nextDue(wakeup);
    if (next.window < 0 || next.atMs > now + kTimerSlackMs) break;
    ControlState& timer = windows_[next.window].controls[next.control];
    timer.tickedInWakeup = wakeup;
    ++timer.ticks;
    // A tick later than half its period was held up: the next one comes a whole period later.
    const std::int64_t period = timer.design->intervalMs;
    timer.nextTickMs = now - next.atMs > period / 2 ? now + period : next.atMs + period;
    windows_[next.window].form->onTick(next.control);
  }
  armTimer();
}

// The earliest tick of every running timer on a loaded window; ties go to the window, then the
// control, made first. A timer of no period does not run.
Host::DueTick Host::nextDue(std::uint64_t skip) const {
  DueTick next;
  for (WindowId w = 0; w < static_cast<WindowId>(windows_.size()); ++w) {
    if (!windows_[w].loaded) continue;
    const auto& controls = windows_[w].controls;
    for (int c = 0; c < static_cast<int>(controls.size()); ++c) {
      const ControlDesign& design = *controls[c].design;
      if (design.kind != ControlKind::Timer || design.intervalMs <= 0) continue;
      if (skip != 0 && controls[c].tickedInWakeup == skip) continue;
      const std::int64_t at = controls[c].nextTickMs;
      if (next.window < 0 || at < next.atMs) next = {w, c, at};
    }
  }
  return next;
}

void Host::armTimer() {
  // Timers start once the outermost load is done; until then their start time is not set.
  if (loadDepth_ > 0) return;
  const DueTick next = nextDue();
  if (next.window < 0) {
    backend_.disarmTimer();
    return;
  }
  // Without a timer nothing ticks again: the screen says so, and every exit keeps working.
  std::string reason;
  if (!backend_.armTimer(std::max<std::int64_t>(0, next.atMs - backend_.nowMs()), reason)) {
    showNotice("The timer could not be started: " + reason);
  }
}

// ---- Front order ----

std::optional<WindowId> Host::frontWindow() const {
  const std::vector<WindowId> order = frontToBack();
  if (order.empty()) return std::nullopt;
  return order.front();
}

std::vector<WindowId> Host::frontToBack() const {
  std::vector<WindowId> shown;
  for (WindowId w = 0; w < windowCount(); ++w) {
    if (windows_[w].visible) shown.push_back(w);
  }
  std::sort(shown.begin(), shown.end(), [this](WindowId a, WindowId b) {
    return windows_[a].raisedAt > windows_[b].raisedAt;
  });
  return shown;
}

// The window that stood in front went: the one behind it comes to the front and takes the keys.
void Host::activateFront() {
  if (const std::optional<WindowId> front = frontWindow()) activate(*front);
}

void Host::activate(WindowId id) {
  backend_.activateNative(id);
  giveFocusToControl(id);
}

// The one control that takes the focus has it whenever its window is active, however the window
// came to be so.
bool Host::giveFocusToControl(WindowId id) {
  const int control = focusControl(id);
  if (control < 0) return false;
  backend_.focusNative(id, control);
  return true;
}

std::string Host::noticeLine(int width, const std::function<int(std::string_view)>& measure) const {
  return elideMiddle(notice_, width, measure);
}

std::optional<WindowId> Host::saverWindow() const {
  for (WindowId w = 0; w < static_cast<WindowId>(windows_.size()); ++w) {
    if (windows_[w].maximized) return w;
  }
  return std::nullopt;
}

int Host::focusControl(WindowId id) const {
  const auto& controls = windows_[id].controls;
  for (int c = 0; c < static_cast<int>(controls.size()); ++c) {
    if (controls[c].design->kind == ControlKind::Button) return c;
  }
  return -1;
}

// ---- Geometry ----

const Display& Host::display() const {
  if (!display_) display_ = backend_.openDisplay();
  return *display_;
}

int Host::pixels(double twips) const {
  return roundToInt(twips / display().twipsPerPixel);
}

int Host::fontPixels(double points) const {
  return roundToInt(points * dpi() / 72);
}

PixelSize Host::insidePixels(WindowId id) const {
  const WindowDesign& design = *windows_[id].design;
  return {pixels(design.insideWidth), pixels(design.insideHeight)};
}

PixelRect Host::placement(WindowId id, PixelSize outer) const {
  const MonitorLayout& layout = display().layout;
  if (windows_[id].maximized) return layout.surface;
  const PixelRect& primary = layout.primary;
  // A window not centred stands at the top left corner of the forms' screen.
  if (!windows_[id].design->centred) {
    return {layout.surface.x + primary.x, layout.surface.y + primary.y, outer.width, outer.height};
  }
  return {layout.surface.x + centredStart(primary.x, primary.width, outer.width),
          layout.surface.y + centredStart(primary.y, primary.height, outer.height), outer.width,
          outer.height};
}

PixelRect Host::formScreen(WindowId id) const {
  if (windows_[id].maximized) return display().layout.primary;
  const PixelSize inside = insidePixels(id);
  return {0, 0, inside.width, inside.height};
}

TwipsRect Host::controlRect(WindowId id, int control) const {
  const ControlState& c = windows_[id].controls[control];
  const TwipsRect origin = c.design->parent < 0 ? TwipsRect{} : controlRect(id, c.design->parent);
  if (c.design->kind == ControlKind::Image) {
    const PixelSize size = picturePixels(c);
    const double tpp = display().twipsPerPixel;
    return {origin.left + c.left, origin.top + c.top, static_cast<int>(size.width * tpp),
            static_cast<int>(size.height * tpp)};
  }
  return {origin.left + c.left, origin.top + c.top, c.design->rect.width, c.design->rect.height};
}

PixelRect Host::widgetPixels(WindowId id, int control) const {
  const TwipsRect r = controlRect(id, control);
  const PixelRect screen = formScreen(id);
  return {screen.x + pixels(r.left), screen.y + pixels(r.top), pixels(r.width), pixels(r.height)};
}

PixelRect Host::imagePixels(WindowId id, int control) const {
  const TwipsRect r = controlRect(id, control);
  const PixelRect screen = formScreen(id);
  const PixelSize size = picturePixels(windows_[id].controls[control]);
  return {screen.x + pixels(r.left), screen.y + pixels(r.top), size.width, size.height};
}

PixelRect Host::noticeArea(WindowId id) const {
  const PixelRect screen = formScreen(id);
  const int margin = pixels(kNoticeMarginTwips);
  return {screen.x + margin, screen.y, screen.width - 2 * margin, screen.height - margin};
}

}  // namespace velmor::host
