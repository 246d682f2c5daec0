/*
 * Runs the forms against windows, a clock and a random source held in memory, and logs what they
 * do. The driving calls find the window and control concerned and hand the event to its form
 * through deliver; the form answers with Platform commands, which change windows_ and zOrder_ and
 * append to log_. Time moves as advanceTo steps from tick to tick, not with the real clock.
 * endProgram throws, deliver catches it, and from then on events are dropped. A window's id is its
 * index in windows_, so it must be created before it is loaded or shown.
 */
#include "platform/sim/SimPlatform.h"

#include <algorithm>
#include <stdexcept>

namespace velmor::sim {

namespace {

// Thrown by endProgram and caught where the platform delivers the event: it unwinds the handler,
// so nothing after the call runs.
struct ProgramEnded {};

// The right and bottom edges lie outside, so a point where two rectangles adjoin belongs to one of
// them.
bool contains(const TwipsRect& r, double x, double y) {
  return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

}  // namespace

SimPlatform::SimPlatform(SimOptions options) : options_(std::move(options)) {}

// ---- Driving ----

void SimPlatform::deliver(const std::function<void()>& handler) {
  if (ended_) return;
  // Entries logged until the next delivery carry this number, by which timeline() tells what
  // belongs to one event.
  ++event_;
  try {
    handler();
  } catch (const ProgramEnded&) {
    ended_ = true;
    // With no window in front, later keys and pointer moves find no target.
    zOrder_.clear();
    for (Window& w : windows_) w.visible = false;
    record("end");
  }
}

void SimPlatform::advanceTo(std::int64_t ms) {
  while (!ended_) {
    // The earliest due tick of any live timer; ties go to the window, then the control, made first.
    WindowId dueWindow = -1;
    int dueControl = -1;
    // One past the limit, so a tick due exactly at ms still runs. The strict comparison below
    // keeps the first timer found on a tie.
    std::int64_t due = ms + 1;
    for (WindowId w = 0; w < static_cast<WindowId>(windows_.size()); ++w) {
      if (!windows_[w].loaded) continue;
      for (int c = 0; c < static_cast<int>(windows_[w].controls.size()); ++c) {
        const Control& control = windows_[w].controls[c];
        if (control.design->kind != ControlKind::Timer || control.design->intervalMs <= 0) continue;
        // Counted from the start, not from the last tick: start 50, period 100 and 2 ticks done
        // give 350. Visibility is not asked, so a hidden window's timers run on.
        const std::int64_t next =
            control.timerStart + (control.ticks + 1) * control.design->intervalMs;
        if (next < due) {
          due = next;
          dueWindow = w;
          dueControl = c;
        }
      }
    }
    if (dueWindow < 0) break;
    // The clock is set first, so that what the handler logs or loads is stamped with the tick's
    // time. The tick is counted before the handler too, because a load inside it sets the count
    // back to 0. The search then starts afresh, since the handler may have loaded or discarded
    // windows.
    now_ = due;
    ++windows_[dueWindow].controls[dueControl].ticks;
    deliver([&] { windows_[dueWindow].form->onTick(dueControl); });
  }
  // The clock does not run backwards, and after an end it stays at the moment of the end.
  if (!ended_ && ms > now_) now_ = ms;
}

void SimPlatform::key(int keyCode, int shift) {
  const WindowId w = frontmost();
  if (w < 0) return;
  Window& window = windows_[w];
  if (window.design->keyPreview) {
    // A previewing form gets Enter and Space as keys too; its buttons are not pressed by them.
    deliver([&] { window.form->onKeyDown(keyCode, shift); });
    return;
  }
  // The window's one focusable control, its button, has the focus: Enter and Space press it.
  constexpr int kEnter = 13;
  constexpr int kSpace = 32;
  if (keyCode != kEnter && keyCode != kSpace) return;
  for (int c = 0; c < static_cast<int>(window.controls.size()); ++c) {
    if (window.controls[c].design->kind == ControlKind::Button) {
      deliver([&] { window.form->onClick(c); });
      return;
    }
  }
}

void SimPlatform::movePointer(double x, double y) {
  const WindowId w = [&] {
    // The back of zOrder_ is the front window. The first hit takes the pointer even on its title
    // bar, so nothing reaches a window behind it.
    for (auto it = zOrder_.rbegin(); it != zOrder_.rend(); ++it) {
      if (contains(outerRect(*it), x, y)) return *it;
    }
    return -1;
  }();
  if (w < 0) return;
  // Only the window's own surface reports movement: not its frame, title bar or controls.
  const TwipsRect inside = insideRect(w);
  if (!contains(inside, x, y)) return;
  for (int c = 0; c < static_cast<int>(windows_[w].controls.size()); ++c) {
    // A timer has no surface, whatever its rect says.
    if (windows_[w].controls[c].design->kind == ControlKind::Timer) continue;
    if (contains(absoluteRect(w, c), x, y)) return;
  }
  deliver([&] { windows_[w].form->onPointerMove(0, 0, x - inside.left, y - inside.top); });
}

void SimPlatform::click(std::string_view window, std::string_view control) {
  const WindowId w = find(window);
  // A window behind the front one ignores clicks; activate it first.
  if (w < 0 || w != frontmost()) return;
  const int c = findControl(w, control);
  if (c < 0) return;
  deliver([&] { windows_[w].form->onClick(c); });
}

void SimPlatform::closeBox(std::string_view window) {
  const WindowId w = find(window);
  if (w < 0 || !windows_[w].visible || windows_[w].design->border == Border::Borderless ||
      !windows_[w].design->controlBox || ended_) {
    return;
  }
  Window& discarded = windows_[w];
  // The window is gone before onDiscard runs, so the handler sees it hidden and its timers
  // stopped. Its slot in windows_ remains, which keeps the other ids valid.
  discarded.visible = false;
  discarded.loaded = false;
  dropFromFront(w);
  // Logged ahead of deliver, so this entry precedes the handler's own and still has the previous
  // event's number.
  record("discard " + std::string(discarded.design->name));
  deliver([&] { discarded.form->onDiscard(); });
}

void SimPlatform::activate(std::string_view window) {
  const WindowId w = find(window);
  if (w < 0 || !windows_[w].visible || w == frontmost() || ended_) return;
  bringToFront(w);
  record("activate " + std::string(windows_[w].design->name));
}

void SimPlatform::queueRandom(std::vector<double> values) {
  queuedRandom_.insert(queuedRandom_.end(), values.begin(), values.end());
}

// ---- Inspection ----

bool SimPlatform::isVisible(std::string_view window) const {
  const WindowId w = find(window);
  return w >= 0 && windows_[w].visible;
}

bool SimPlatform::isLoaded(std::string_view window) const {
  const WindowId w = find(window);
  return w >= 0 && windows_[w].loaded;
}

std::string SimPlatform::activeWindow() const {
  const WindowId w = frontmost();
  return w < 0 ? std::string() : std::string(windows_[w].design->name);
}

std::string SimPlatform::controlText(std::string_view window, std::string_view control) const {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  // An unknown name throws, because an empty string would look like a control without text.
  if (c < 0) throw std::invalid_argument("no such control: " + std::string(control));
  return windows_[w].controls[c].text;
}

TwipsRect SimPlatform::controlRect(std::string_view window, std::string_view control) const {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  if (c < 0) throw std::invalid_argument("no such control: " + std::string(control));
  return absoluteRect(w, c);
}

TwipsRect SimPlatform::windowRect(std::string_view window) const {
  const WindowId w = find(window);
  if (w < 0) throw std::invalid_argument("no such window: " + std::string(window));
  return outerRect(w);
}

// ---- Platform ----

void SimPlatform::endProgram() {
  // A handler with a catch-all would swallow this before it reaches deliver, and the program would
  // run on.
  throw ProgramEnded{};
}

TwipsSize SimPlatform::screenSize() {
  return screenTwips();
}

TwipsSize SimPlatform::screenTwips() const {
  // At 15 twips to the pixel, 1920 x 1080 pixels are 28800 x 16200 twips.
  return {options_.screenWidthPixels * options_.twipsPerPixel,
          options_.screenHeightPixels * options_.twipsPerPixel};
}

double SimPlatform::random() {
  // Queued values come first, in order; the generator does not advance while they last.
  if (queuedRandom_.empty()) return generator_.next();
  const double value = queuedRandom_.front();
  queuedRandom_.pop_front();
  return value;
}

StartResult SimPlatform::startProgram(const std::string& commandLine, int showState) {
  // Nothing is launched. A start set to fail is counted and logged as well, followed by its
  // failure entry.
  ++starts_;
  record("start " + commandLine + " " + std::to_string(showState));
  if (!options_.startFails) return {true, {}, {}};
  StartResult failed{false, "the file was not found", {}};
  record("start-failed " + failed.reason);
  return failed;
}

void SimPlatform::showNotice(const std::string& text) {
  record("notice " + text);
}

void SimPlatform::recordEvent(SaverEvent event, const std::string& text) {
  record("log " + std::to_string(static_cast<int>(event)) + " " + text);
}

WindowId SimPlatform::createWindow(const WindowSpec& design, Form& form) {
  // The addresses of the design, its controls and the form are kept, so they must outlive their
  // use here. Text and position are copied, because commands change them.
  Window window{&design, &form, {}};
  for (const ControlSpec& control : design.controls) {
    window.controls.push_back(
        {&control, std::string(control.text), control.rect.left, control.rect.top});
  }
  window.maximized = design.maximized;
  windows_.push_back(std::move(window));
  return static_cast<WindowId>(windows_.size() - 1);
}

void SimPlatform::load(WindowId window) {
  Window& w = windows_[window];
  w.loaded = true;
  for (Control& control : w.controls) {
    // Timers count from the load, not from the first show, and loading again restarts them.
    control.timerStart = now_;
    control.ticks = 0;
  }
  // Called directly, not through deliver: the entries belong to the event that loads the window,
  // and an endProgram in onLoad unwinds that event's handler as well.
  w.form->onLoad();
}

void SimPlatform::show(WindowId window) {
  windows_[window].visible = true;
  bringToFront(window);
  record("show " + std::string(windows_[window].design->name));
}

void SimPlatform::hide(WindowId window) {
  Window& w = windows_[window];
  // Hiding a hidden window leaves no entry. The loaded flag stays set, so only the display stops.
  if (!w.visible) return;
  w.visible = false;
  dropFromFront(window);
  record("hide " + std::string(w.design->name));
}

void SimPlatform::maximize(WindowId window) {
  windows_[window].maximized = true;
  record("maximize " + std::string(windows_[window].design->name));
}

void SimPlatform::refresh(WindowId window) {
  record("refresh " + std::string(windows_[window].design->name));
}

void SimPlatform::setText(WindowId window, int control, const std::string& text) {
  Control& c = windows_[window].controls[control];
  c.text = text;
  // timeline() relies on this shape: the word, the control's name, a blank, the new text.
  record("text " + std::string(c.design->name) + " " + text);
}

std::string SimPlatform::text(WindowId window, int control) {
  return windows_[window].controls[control].text;
}

void SimPlatform::moveControl(WindowId window, int control, int left, int top) {
  Control& c = windows_[window].controls[control];
  // Relative to the parent, as in the design. Children of a moved frame follow, because
  // absoluteRect reads these values.
  c.left = left;
  c.top = top;
  record("move " + std::string(c.design->name) + " " + std::to_string(left) + " " +
         std::to_string(top));
}

TwipsSize SimPlatform::controlSize(WindowId window, int control) {
  return sizeOf(windows_[window].controls[control]);
}

// ---- Helpers ----

void SimPlatform::record(std::string what) {
  log_.push_back({now_, std::move(what), event_});
}

// Leaves out a text that the same event later replaces: "text a 1" and "text a 2" in one event
// give just the second, while in two events both stay.
std::vector<LogEntry> SimPlatform::timeline() const {
  std::vector<LogEntry> seen;
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const LogEntry& entry = log_[i];
    if (entry.what.starts_with("text ")) {
      // The search starts after "text ", so "text a 1" gives "text a ". The closing blank keeps
      // control a from matching ab.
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

void SimPlatform::bringToFront(WindowId window) {
  // Removing the id first keeps it in the list once, even when a visible window is shown again.
  dropFromFront(window);
  zOrder_.push_back(window);
}

void SimPlatform::dropFromFront(WindowId window) {
  zOrder_.erase(std::remove(zOrder_.begin(), zOrder_.end(), window), zOrder_.end());
}

WindowId SimPlatform::frontmost() const {
  // Show adds to this list, and hide, closeBox and the end of the program remove from it, so the
  // window found here is visible.
  return zOrder_.empty() ? -1 : zOrder_.back();
}

WindowId SimPlatform::find(std::string_view name) const {
  for (WindowId w = 0; w < static_cast<WindowId>(windows_.size()); ++w) {
    if (windows_[w].design->name == name) return w;
  }
  return -1;
}

int SimPlatform::findControl(WindowId window, std::string_view name) const {
  const auto& controls = windows_[window].controls;
  for (int c = 0; c < static_cast<int>(controls.size()); ++c) {
    if (controls[c].design->name == name) return c;
  }
  return -1;
}

TwipsRect SimPlatform::outerRect(WindowId window) const {
  const Window& w = windows_[window];
  const TwipsSize screen = screenTwips();
  if (w.maximized) return {0, 0, static_cast<int>(screen.width), static_cast<int>(screen.height)};
  const bool framed = w.design->border == Border::FixedToolWindow;
  // The frame counts on both sides, the caption once, at the top.
  const int width = w.design->insideWidth + (framed ? 2 * kToolFrameTwips : 0);
  const int height =
      w.design->insideHeight + (framed ? 2 * kToolFrameTwips + kToolCaptionTwips : 0);
  // Centred: a borderless 6000 x 3000 window on a 28800 x 16200 screen lies at 11400, 6600.
  return {static_cast<int>(screen.width - width) / 2, static_cast<int>(screen.height - height) / 2,
          width, height};
}

TwipsRect SimPlatform::insideRect(WindowId window) const {
  const TwipsRect outer = outerRect(window);
  const Window& w = windows_[window];
  if (w.maximized || w.design->border == Border::Borderless) return outer;
  return {outer.left + kToolFrameTwips, outer.top + kToolFrameTwips + kToolCaptionTwips,
          w.design->insideWidth, w.design->insideHeight};
}

TwipsRect SimPlatform::absoluteRect(WindowId window, int control) const {
  const Control& c = windows_[window].controls[control];
  // Climbs the parents up to the window: a button at 100 in a frame at 300, in a window whose
  // inside starts at 11400, lies at 11800. The chain of parents must therefore end in a negative
  // index.
  const TwipsRect origin =
      c.design->parent < 0 ? insideRect(window) : absoluteRect(window, c.design->parent);
  const TwipsSize size = sizeOf(c);
  return {origin.left + c.left, origin.top + c.top, static_cast<int>(size.width),
          static_cast<int>(size.height)};
}

TwipsSize SimPlatform::sizeOf(const Control& control) const {
  const ControlSpec& design = *control.design;
  if (design.kind == ControlKind::Image) {
    // An image ignores its rect's size: 200 pixels at 15 twips each are 3000 twips wide.
    return {design.picturePixelsWide * options_.twipsPerPixel,
            design.picturePixelsHigh * options_.twipsPerPixel};
  }
  return {static_cast<double>(design.rect.width), static_cast<double>(design.rect.height)};
}

}  // namespace velmor::sim
