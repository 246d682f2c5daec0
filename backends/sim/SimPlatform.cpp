#include "backends/sim/SimPlatform.h"

#include <algorithm>
#include <stdexcept>

namespace velmor::sim {

namespace {

// Thrown by endProgram and caught where the platform delivers the event: it unwinds the handler,
// so nothing after the call runs.
struct ProgramEnded {};

bool contains(const TwipsRect& r, double x, double y) {
  return x >= r.left && x < r.left + r.width && y >= r.top && y < r.top + r.height;
}

}  // namespace

SimPlatform::SimPlatform(SimOptions options) : options_(std::move(options)) {}

// ---- Driving ----

void SimPlatform::deliver(const std::function<void()>& handler) {
  if (ended_) return;
  ++event_;
  try {
    handler();
  } catch (const ProgramEnded&) {
    ended_ = true;
    record("end");
  }
}

void SimPlatform::advanceTo(std::int64_t ms) {
  while (!ended_) {
    const std::optional<std::int64_t> due = host_.nextTickAt();
    if (!due || *due > ms) break;
    now_ = std::max(now_, *due);
    deliver([&] { host_.timerFired(); });
  }
  if (!ended_ && ms > now_) now_ = ms;
}

void SimPlatform::holdUp(std::int64_t ms) {
  if (ended_) return;
  now_ += ms;
  const std::optional<std::int64_t> due = host_.nextTickAt();
  if (due && *due <= now_) deliver([&] { host_.timerFired(); });
}

void SimPlatform::key(int keyCode, int shift) {
  if (const std::optional<WindowId> w = host_.frontWindow()) {
    deliver([&] { host_.keyDown(*w, keyCode, shift); });
  }
}

void SimPlatform::movePointer(double x, double y) {
  if (ended_) return;
  // The shown window raised last of those that hold the point is the one in front there.
  WindowId w = -1;
  for (WindowId id = 0; id < host_.windowCount(); ++id) {
    const host::WindowState& window = host_.window(id);
    if (!window.visible || !contains(outerRect(id), x, y)) continue;
    if (w < 0 || window.raisedAt > host_.window(w).raisedAt) w = id;
  }
  if (w < 0) return;
  // Only the window's inside reports movement: not its frame or title bar.
  const TwipsRect inside = insideRect(w);
  if (!contains(inside, x, y)) return;
  deliver([&] { host_.pointerMovedTwips(w, x - inside.left, y - inside.top, 0, 0); });
}

void SimPlatform::click(std::string_view window, std::string_view control) {
  const WindowId w = find(window);
  if (w < 0 || host_.frontWindow() != w) return;
  const int c = findControl(w, control);
  if (c < 0) return;
  deliver([&] { host_.buttonClicked(w, c); });
}

void SimPlatform::closeBox(std::string_view window) {
  const WindowId w = find(window);
  if (w < 0 || ended_) return;
  deliver([&] { host_.closeRequested(w); });
}

void SimPlatform::activate(std::string_view window) {
  const WindowId w = find(window);
  if (w < 0 || !host_.window(w).visible || host_.frontWindow() == w || ended_) return;
  record("activate " + name(w));
  deliver([&] { host_.windowClicked(w); });
}

void SimPlatform::queueRandom(std::vector<double> values) {
  queuedRandom_.insert(queuedRandom_.end(), values.begin(), values.end());
}

// ---- Inspection ----

bool SimPlatform::isVisible(std::string_view window) const {
  const WindowId w = find(window);
  return w >= 0 && !ended_ && host_.window(w).visible;
}

bool SimPlatform::isLoaded(std::string_view window) const {
  const WindowId w = find(window);
  return w >= 0 && host_.window(w).loaded;
}

std::string SimPlatform::activeWindow() const {
  const std::optional<WindowId> w = host_.frontWindow();
  return !w || ended_ ? std::string() : name(*w);
}

std::string SimPlatform::controlText(std::string_view window, std::string_view control) const {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  if (c < 0) throw std::invalid_argument("no such control: " + std::string(control));
  return host_.window(w).controls[c].text;
}

TwipsRect SimPlatform::controlRect(std::string_view window, std::string_view control) const {
  const WindowId w = find(window);
  const int c = w < 0 ? -1 : findControl(w, control);
  if (c < 0) throw std::invalid_argument("no such control: " + std::string(control));
  const TwipsRect inside = insideRect(w);
  const TwipsRect r = host_.controlRect(w, c);
  return {inside.left + r.left, inside.top + r.top, r.width, r.height};
}

TwipsRect SimPlatform::windowRect(std::string_view window) const {
  const WindowId w = find(window);
  if (w < 0) throw std::invalid_argument("no such window: " + std::string(window));
  return outerRect(w);
}

TwipsSize SimPlatform::screenTwips() const {
  return {options_.screenWidthPixels * options_.twipsPerPixel,
          options_.screenHeightPixels * options_.twipsPerPixel};
}

// ---- host::Backend ----

host::Display SimPlatform::openDisplay() {
  const PixelRect screen{0, 0, options_.screenWidthPixels, options_.screenHeightPixels};
  return {{screen, screen, 0}, options_.twipsPerPixel};
}

bool SimPlatform::createNative(WindowId window, std::string& reason) {
  if (name(window) != options_.windowFails) return true;
  reason = "the window system refused it";
  return false;
}

void SimPlatform::textChanged(WindowId window, int control) {
  const host::ControlState& c = host_.window(window).controls[control];
  record("text " + std::string(c.design->name) + " " + c.text);
}

void SimPlatform::imageMoved(WindowId window, int control, PixelRect /*before*/,
                             PixelRect /*after*/) {
  const host::ControlState& c = host_.window(window).controls[control];
  record("move " + std::string(c.design->name) + " " + std::to_string(c.left) + " " +
         std::to_string(c.top));
}

void SimPlatform::endProgram() {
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
  record("log " + std::to_string(static_cast<int>(event)) + " " + text);
}

std::optional<double> SimPlatform::presetRandom() {
  if (queuedRandom_.empty()) return std::nullopt;
  const double value = queuedRandom_.front();
  queuedRandom_.pop_front();
  return value;
}

// ---- Helpers ----

void SimPlatform::record(std::string what) {
  log_.push_back({now_, std::move(what), event_});
}

std::vector<LogEntry> SimPlatform::timeline() const {
  std::vector<LogEntry> seen;
  for (std::size_t i = 0; i < log_.size(); ++i) {
    const LogEntry& entry = log_[i];
    if (entry.what.starts_with("text ")) {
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

// Where a window stands on the screen in twips: a fixed tool window adds its frame and caption
// to its inside.
TwipsRect SimPlatform::outerRect(WindowId window) const {
  const host::WindowState& w = host_.window(window);
  const TwipsSize screen = screenTwips();
  if (w.maximized) return {0, 0, static_cast<int>(screen.width), static_cast<int>(screen.height)};
  const bool framed = w.design->border == Border::FixedToolWindow;
  const int width = w.design->insideWidth + (framed ? 2 * kToolFrameTwips : 0);
  const int height =
      w.design->insideHeight + (framed ? 2 * kToolFrameTwips + kToolCaptionTwips : 0);
  // A window that is not centred goes where the system puts new windows: the top left corner.
  if (!w.design->centred) return {0, 0, width, height};
  return {host::centredStart(0, static_cast<int>(screen.width), width),
          host::centredStart(0, static_cast<int>(screen.height), height), width, height};
}

TwipsRect SimPlatform::insideRect(WindowId window) const {
  const TwipsRect outer = outerRect(window);
  const host::WindowState& w = host_.window(window);
  if (w.maximized || w.design->border == Border::Borderless) return outer;
  return {outer.left + kToolFrameTwips, outer.top + kToolFrameTwips + kToolCaptionTwips,
          w.design->insideWidth, w.design->insideHeight};
}

}  // namespace velmor::sim
