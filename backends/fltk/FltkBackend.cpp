#include "backends/fltk/FltkBackend.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/blend.h"
#include "platform/convert.h"
#include "platform/picture.h"
#include "backends/a11y/accessible.h"
#include "backends/x11/front.h"
#include "backends/x11/monitors.h"
#include "backends/desktops/desktop.h"
#include "backends/glib/glibloop.h"
#include "backends/fltk/colours.h"
#include "backends/fltk/keymap.h"
#include "backends/x11/cover.h"
#include "backends/x11/display.h"
#include "backends/x11/fewcolours.h"
#include "backends/x11/onesaver.h"
#include "backends/x11/toolframe.h"
#include "backends/x11/wmhints.h"
#include "services/linux/clock.h"
#include "services/linux/standard_streams.h"

namespace velmor::fltk {

// What the translation uses of the rooms beside it.
using x11::desktopLayout;
using x11::desktopMonitors;
using x11::drawTextByCoreOnFewColours;
using x11::endWithTheDisplay;
using x11::FrontStrategy;
using x11::liftCover;
using x11::nameWindow;
using x11::openDisplayUnderCover;
using x11::OtherWindow;
using x11::sayTheFirstXError;
using x11::ToolFrame;
using x11::wholeDesktop;

namespace {

// FLTK's default label size in pixels at 96 DPI, as points.
double defaultPoints() {
  return FL_NORMAL_SIZE * 72.0 / 96;
}

int shiftState() {
  const int state = Fl::event_state();
  return ((state & FL_SHIFT) ? 1 : 0) | ((state & FL_CTRL) ? 2 : 0) | ((state & FL_ALT) ? 4 : 0);
}

int buttonState() {
  const int state = Fl::event_state();
  return ((state & FL_BUTTON1) ? 1 : 0) | ((state & FL_BUTTON3) ? 2 : 0) |
         ((state & FL_BUTTON2) ? 4 : 0);
}

Fl_Color colourOf(const Colour& colour, Fl_Color platformDefault) {
  switch (colour.kind) {
    case Colour::Kind::Rgb:
      return fl_rgb_color(static_cast<uchar>(colour.value >> 16),
                          static_cast<uchar>(colour.value >> 8), static_cast<uchar>(colour.value));
    case Colour::Kind::System:
      // The desktop's selection highlight is the one system colour the forms use.
      return colour.value == kSystemColourHighlight ? FL_SELECTION_COLOR : platformDefault;
    case Colour::Kind::PlatformDefault:
      break;
  }
  return platformDefault;
}

// A push button whose keys are the window's: Space presses it by the same way as Enter, through
// the host.
class PushButton final : public Fl_Button {
 public:
  PushButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}

 private:
  int handle(int event) override { return event == FL_KEYBOARD ? 0 : Fl_Button::handle(event); }
};

// A group box: an engraved frame with its caption set into the top line.
class FrameBox final : public Fl_Box {
 public:
  FrameBox(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}

 private:
  void draw() override {
    fl_font(labelfont(), labelsize());
    const int lineHeight = fl_height();
    draw_box(FL_ENGRAVED_FRAME, x(), y() + lineHeight / 2, w(), h() - lineHeight / 2, color());
    if (!label() || !*label()) return;
    const int indent = lineHeight / 2 + 2;
    const int width = static_cast<int>(fl_width(label()));
    fl_color(color());
    fl_rectf(x() + indent - 2, y(), width + 4, lineHeight);
    fl_color(labelcolor());
    fl_draw(label(), x() + indent, y() + lineHeight - fl_descent());
  }
};

// A stopped process that is continued would otherwise sit out what was left of the loop's wait
// before its overdue timer fires: with a handler, SIGCONT ends the wait at once.
void wakeOnContinue() {
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGCONT, &action, nullptr) != 0) {
    stdio::writeDiagnostic(std::string("velmor: a stopped saver will run late once continued: ") +
                           std::strerror(errno) + "\n");
  }
}

// Runs `then` once, when the loop has waited `seconds`.
void after(double seconds, std::function<void()> then) {
  Fl::add_timeout(
      seconds,
      [](void* data) {
        const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
      },
      new std::function<void()>(std::move(then)));
}

}  // namespace

// The native window of a host window: translates FLTK's events into calls up into the host and
// paints what FLTK has no widget for (the picture, the notice).
class FormWindow final : public Fl_Window {
 public:
  FormWindow(FltkBackend& backend, WindowId id, const PixelRect& r)
      : Fl_Window(r.x, r.y, r.width, r.height), backend_(backend), id_(id) {}

  WindowId id() const { return id_; }
  void buttonClicked(int control) { backend_.host().buttonClicked(id_, control); }

 private:
  int handle(int event) override {
    host::Host& host = backend_.host();
    switch (event) {
      case FL_ENTER:
      case FL_MOVE:
      case FL_DRAG:
        // Entering is a move too, where the pointer arrives in one jump; where one of our
        // windows went from under it, or came or moved under it, the host finds it at rest.
        if (!backend_.hidingInside()) {
          host.pointerMoved(id_, Fl::event_x(), Fl::event_y(), Fl::event_x_root(),
                            Fl::event_y_root(), buttonState(), shiftState());
        }
        Fl_Window::handle(event);
        return 1;  // so that FL_MOVE follows FL_ENTER
      case FL_PUSH:
        host.windowClicked(id_);
        break;
      case FL_HIDE:
        // Unmapped while still shown: the window manager iconified it.
        if (shown()) host.minimized(id_);
        break;
      case FL_KEYBOARD:
      case FL_SHORTCUT:
        // FLTK offers a key nobody took to the window under the pointer as well: a key on the
        // dialog is not one on the saver.
        if (event == FL_SHORTCUT && Fl::focus() && Fl::focus() != this &&
            Fl::focus()->window() != this) {
          break;
        }
        if (host.keyDown(id_, windowsKeyCode(Fl::event_key()), shiftState())) return 1;
        break;
      default:
        break;
    }
    return Fl_Window::handle(event);
  }

  void draw() override {
    Fl_Window::draw();
    backend_.drawExtras(id_);
  }

  FltkBackend& backend_;
  WindowId id_;
};

FltkBackend::FltkBackend(host::Services& services)
    : services_(services),
      glib_(std::make_unique<glib::GlibLoop>()),
      desktop_(std::make_unique<desktops::Desktop>(*glib_)),
      readers_(std::make_unique<a11y::ScreenReaders>(static_cast<a11y::Natives&>(*this), *glib_,
                                                     services)) {
  wakeOnContinue();
}

FltkBackend::~FltkBackend() = default;

int FltkBackend::run() {
  readers_->serveSoon(*host_);  // the first frames are up
  return Fl::run();
}

// ---- Program-wide services ----

void FltkBackend::endProgram() {
  if (front_) front_->ending();
  std::_Exit(0);
}

// ---- Clock and timer ----

std::int64_t FltkBackend::nowMs() {
  return steady::milliseconds();
}

bool FltkBackend::armTimer(std::int64_t delayMs, std::string& /*reason*/) {
  timer_.arm(delayMs);
  return true;  // the timer descriptor is made once; without one FLTK's timeouts stand in
}

void FltkBackend::disarmTimer() {
  timer_.disarm();
}

// ---- The display and native windows ----

// Opened on first need, so that a refused start never opens the display.
host::Display FltkBackend::openDisplay() {
  openDisplayUnderCover();
  drawTextByCoreOnFewColours();
  endWithTheDisplay();
  sayTheFirstXError();
  front_ = FrontStrategy::choose(*this, *desktop_);
  Fl::add_system_handler(onSystemEvent, this);
  // Twips follow the display's real DPI: the desktop's Xft.dpi where set, else the screen's.
  // A DPI that rounds to no dots at all (or is no number) is none: the next source tells.
  const auto usable = [](double dpi) { return dpi >= 0.5; };
  const char* xft = XGetDefault(fl_display, "Xft", "dpi");
  double dpi = xft ? std::atof(xft) : 0;
  if (!usable(dpi)) {
    const int mm = DisplayWidthMM(fl_display, fl_screen);
    dpi = mm > 0 ? DisplayWidth(fl_display, fl_screen) * 25.4 / mm : 96;
  }
  dpi = usable(dpi) ? static_cast<double>(roundToInt(dpi)) : 96;
  takeSystemColours();
  return {desktopLayout(), 1440.0 / dpi};
}

FormWindow* FltkBackend::windowOf(WindowId window) const {
  return window < static_cast<WindowId>(natives_.size()) ? natives_[window].window : nullptr;
}

Fl_Window* FltkBackend::topOf(WindowId window) const {
  if (window >= static_cast<WindowId>(natives_.size())) return nullptr;
  const Native& native = natives_[window];
  return native.frame ? static_cast<Fl_Window*>(native.frame) : native.window;
}

// ---- Natives: the windows as the screen readers see them ----

a11y::Box FltkBackend::extents(WindowId id, int control) const {
  Fl_Window* native = windowOf(id);
  if (!native || !native->shown()) return {};
  // A window is the whole of what is stacked (with the title bar the saver draws where no window
  // manager frames it, which may lie inside the saver's window); its controls lie in its inside.
  const Fl_Window* top = native->window() ? native->window() : native;
  if (control < 0) return {top->x_root(), top->y_root(), top->w(), top->h()};
  const PixelRect r = host_->widgetPixels(id, control);
  return {native->x_root() + r.x, native->y_root() + r.y, r.width, r.height};
}

void FltkBackend::press(WindowId window, int control) {
  struct Pressed {
    host::Host* host;
    WindowId window;
    int control;
  };
  Fl::add_timeout(
      0.0,
      [](void* data) {
        const std::unique_ptr<Pressed> pressed(static_cast<Pressed*>(data));
        pressed->host->buttonClicked(pressed->window, pressed->control);
      },
      new Pressed{host_, window, control});
}

bool FltkBackend::createNative(WindowId id, std::string& /*reason*/) {
  const host::WindowState& state = host_->window(id);
  const WindowDesign& design = *state.design;
  const PixelSize inside = host_->insidePixels(id);  // opens the display, and so the front
  ToolFrame* frame = nullptr;
  FormWindow* native = nullptr;
  if (front_->drawsFrames() && !state.maximized && design.border == Border::FixedToolWindow) {
    // No window manager frames it: the frame is drawn here, and the host places it whole.
    const double scale = host_->dpi() / 96;
    const PixelSize outer = ToolFrame::outerSize(inside, scale);
    frame = new ToolFrame(host_->placement(id, outer), scale,
                          std::string(design.caption).c_str());
    frame->clicked = [this, id] { host_->windowClicked(id); };
    frame->closed = [this, id] { host_->closeRequested(id); };
    native = new FormWindow(*this, id, frame->inside());
  } else {
    // The window manager adds the frame around the inside.
    const PixelRect place = host_->placement(id, inside);
    native = new FormWindow(*this, id, place);
    front_->made(*native, host_->saverWindow() == id, host_->layout());
  }
  nameWindow(native);
  if (!frame) native->copy_label(std::string(design.caption).c_str());
  native->color(colourOf(design.background, FL_BACKGROUND_COLOR));
  if (design.border == Border::Borderless) native->border(0);
  native->size_range(native->w(), native->h(), native->w(), native->h());  // not resizable
  native->callback(
      [](Fl_Widget* widget, void* data) {
        // The close box; Escape is not one.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        static_cast<FltkBackend*>(data)->host().closeRequested(
            static_cast<FormWindow*>(widget)->id());
      },
      this);

  if (natives_.size() <= static_cast<std::size_t>(id)) natives_.resize(id + 1);
  Native& made = natives_[id];
  made.widgets.assign(state.controls.size(), nullptr);
  const int defaultSize = host_->fontPixels(defaultPoints());
  for (std::size_t i = 0; i < state.controls.size(); ++i) {
    const host::ControlState& control = state.controls[i];
    const ControlDesign& c = *control.design;
    const PixelRect r = host_->widgetPixels(id, static_cast<int>(i));
    Fl_Widget* widget = nullptr;
    switch (c.kind) {
      case ControlKind::Frame:
        widget = new FrameBox(r.x, r.y, r.width, r.height);
        break;
      case ControlKind::Label:
        widget = new Fl_Box(r.x, r.y, r.width, r.height);
        widget->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP |
                      (c.align == TextAlign::Centre ? FL_ALIGN_CENTER : FL_ALIGN_LEFT));
        widget->box(FL_NO_BOX);
        break;
      case ControlKind::Button:
        widget = new PushButton(r.x, r.y, r.width, r.height);
        widget->callback(
            [](Fl_Widget* button, long index) {
              static_cast<FormWindow*>(button->window())->buttonClicked(static_cast<int>(index));
            },
            static_cast<long>(i));
        break;
      case ControlKind::Image:
      case ControlKind::Timer:
        continue;  // images are painted by the window; timers have no widget
    }
    widget->copy_label(control.text.c_str());
    widget->labelfont(c.font.bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
    widget->labelsize(c.font.points > 0 ? host_->fontPixels(c.font.points) : defaultSize);
    widget->labelcolor(colourOf(c.foreground, FL_FOREGROUND_COLOR));
    if (c.kind != ControlKind::Button) widget->clear_visible_focus();
    made.widgets[i] = widget;
  }
  native->end();
  if (frame) frame->end();
  made.window = native;
  made.frame = frame;
  if (frame && front_->framesInsideSaver()) {
    if (FormWindow* saver = host_->saverWindow() ? windowOf(*host_->saverWindow()) : nullptr) {
      const PixelRect at = inSaver(PixelRect{frame->x(), frame->y(), frame->w(), frame->h()});
      saver->add(frame);
      frame->position(at.x, at.y);
    }
  }
  return true;
}

PixelRect FltkBackend::inSaver(PixelRect outer) const {
  const PixelRect saver = host_->placement(*host_->saverWindow(), {});
  return {outer.x - saver.x, outer.y - saver.y, outer.width, outer.height};
}

void FltkBackend::showNative(WindowId id) {
  FormWindow* native = windowOf(id);
  topOf(id)->show();
  const bool maximized = host_->window(id).maximized;
  if (maximized) {
    // FLTK pulls a new window onto one monitor; the saver spans them all.
    const PixelRect place = host_->placement(id, {});
    XMoveResizeWindow(fl_display, fl_xid(native), place.x, place.y,
                      static_cast<unsigned>(place.width), static_cast<unsigned>(place.height));
  }
  front_->shown(*native, *host_->window(id).design, host_->layout(), host_->saverWindow() == id);
  // Mapped black over the whole surface, in front of the cover: that can go.
  if (host_->saverWindow() == id) liftCover();
  // GNOME Shell's overview hides the windows and drops their activation: again once it is
  // closed, each shown window in the host's order, the one in front last.
  desktop_->keepOverviewClosed([this] { host_->activationDropped(); });
}

void FltkBackend::hideNative(WindowId id) {
  Fl_Window* top = topOf(id);
  if (!top || !top->shown()) return;
  // As a window inside another goes, FLTK tells the one under the pointer that the pointer is in
  // it, once for each window that goes and each time by another window's idea of where the
  // pointer is: none of that is a move of the user's.
  hidingInside_ = top->parent() != nullptr;
  top->hide();
  hidingInside_ = false;
}

// The host's order: the shown windows, the one raised last on top, and that one has the keys.
std::vector<::Window> FltkBackend::stack() const {
  std::vector<::Window> windows;
  for (WindowId w : host_->frontToBack()) {
    if (topOf(w) && topOf(w)->shown()) windows.push_back(fl_xid(topOf(w)));
  }
  return windows;
}

::Window FltkBackend::keys() const {
  const std::optional<WindowId> front = host_->frontWindow();
  FormWindow* native = front ? windowOf(*front) : nullptr;
  return native && native->shown() ? fl_xid(native) : 0;
}

::Window FltkBackend::saver() const {
  const std::optional<WindowId> saver = host_->saverWindow();
  Fl_Window* top = saver ? topOf(*saver) : nullptr;
  return top && top->shown() ? fl_xid(top) : 0;
}

std::optional<WindowId> FltkBackend::shownWindowOf(::Window window) {
  for (WindowId id = 0; id < static_cast<WindowId>(natives_.size()); ++id) {
    FormWindow* native = natives_[id].window;  // FLTK's shown() is not const
    if (native && native->shown() && fl_xid(native) == window) return id;
  }
  return std::nullopt;
}

void FltkBackend::activated(::Window window) {
  if (const std::optional<WindowId> id = shownWindowOf(window)) host().activated(*id);
}

void FltkBackend::keysTo(::Window window) {
  const std::optional<WindowId> id = shownWindowOf(window);
  if (!id) return;
  FormWindow* native = natives_[*id].window;
  if (Fl::focus() && native->contains(Fl::focus())) return;
  const int control = host_->focusControl(*id);
  Fl_Widget* widget = control >= 0 ? natives_[*id].widgets[control] : nullptr;
  if (!widget || !widget->take_focus()) Fl::focus(native);
}

void FltkBackend::monitorsChanged() {
  const std::vector<Monitor> monitors = desktopMonitors();
  host_->monitorsChanged(monitors, wholeDesktop(), [this](WindowId id) {
    const Fl_Window* top = topOf(id);
    return PixelRect{top->x(), top->y(), top->w(), top->h()};
  });
}

void FltkBackend::activateNative(WindowId id) {
  FormWindow* native = windowOf(id);
  if (!native || !native->shown()) return;
  std::vector<OtherWindow> others;
  for (WindowId other = 0; other < static_cast<WindowId>(natives_.size()); ++other) {
    FormWindow* o = natives_[other].window;
    if (other != id && o && o->shown()) others.push_back({o, host_->saverWindow() == other});
  }
  front_->activate(*native, host_->saverWindow() == id, others);
  // A frame the saver draws shows the window in front as the active one.
  for (WindowId other = 0; other < static_cast<WindowId>(natives_.size()); ++other) {
    if (ToolFrame* frame = natives_[other].frame) frame->setActive(other == id);
  }
}

void FltkBackend::focusNative(WindowId id, int control) {
  if (FormWindow* native = windowOf(id); native && native->shown()) {
    if (Fl_Widget* widget = natives_[id].widgets[control]) widget->take_focus();
  }
}

int FltkBackend::onSystemEvent(void* event, void* data) {
  auto* x = static_cast<XEvent*>(event);
  auto* self = static_cast<FltkBackend*>(data);
  if (self->readers_->xEvent(*x)) return 1;  // a screen reader took the key
  if (x11::refusedSelectionRequest(fl_display, *x)) return 1;
  return self->front_->event(*x) ? 1 : 0;
}

bool FltkBackend::drawsCloseBox(WindowId id) const {
  return id < static_cast<WindowId>(natives_.size()) && natives_[id].frame;
}

void FltkBackend::onRecorded(SaverEvent event) {
  readers_->recorded(event);
}

void FltkBackend::restoreNative(WindowId id) {
  after(0.05, [this, id] {
    FormWindow* native = windowOf(id);
    if (!native || !native->shown() || native->visible()) return;
    native->show();  // maps it again, raised
    host_->restored(id);
  });
}

void FltkBackend::destroyNative(WindowId id) {
  Fl_Window* top = topOf(id);
  if (!top) return;
  top->hide();
  Fl::delete_widget(top);
  natives_[id] = {};
}

void FltkBackend::maximizeNative(WindowId id) {
  const PixelRect place = host_->placement(id, {});
  windowOf(id)->resize(place.x, place.y, place.width, place.height);
}

void FltkBackend::moveNative(WindowId id, PixelRect outer) {
  Fl_Window* top = topOf(id);
  const PixelRect at = top->parent() ? inSaver(outer) : outer;
  top->position(at.x, at.y);
}

void FltkBackend::repaintNow(WindowId id) {
  windowOf(id)->redraw();
  Fl::flush();
}

// ---- Controls and painting ----

void FltkBackend::textChanged(WindowId id, int control) {
  if (Fl_Widget* widget = natives_[id].widgets[control]) {
    widget->copy_label(host_->window(id).controls[control].text.c_str());
    widget->redraw();
  }
}

void FltkBackend::imageMoved(WindowId id, int /*control*/, PixelRect before, PixelRect after) {
  FormWindow* native = windowOf(id);
  native->damage(FL_DAMAGE_ALL, before.x, before.y, before.width, before.height);
  native->damage(FL_DAMAGE_ALL, after.x, after.y, after.width, after.height);
}

void FltkBackend::noticeChanged(WindowId saver) {
  if (FormWindow* native = windowOf(saver)) native->redraw();
}

std::optional<PixelSize> FltkBackend::decodePicture() {
  pictureShown_ = true;
  picture_.reset();
  return PixelSize{kPicture1.width, kPicture1.height};
}

Fl_RGB_Image* FltkBackend::pictureOver(Fl_Color background) {
  if (!pictureShown_) return nullptr;
  if (picture_ && pictureBackground_ == background) return picture_.get();
  uchar bg[3] = {};
  Fl::get_color(background, bg[0], bg[1], bg[2]);
  pictureRgb_.resize(static_cast<std::size_t>(kPicture1.width) * kPicture1.height * 3);
  for (std::size_t i = 0; i < pictureRgb_.size() / 3; ++i) {
    const std::uint8_t alpha = kPicture1.rgba[i * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      pictureRgb_[i * 3 + c] =
          overBackground(premultiplied(kPicture1.rgba[i * 4 + c], alpha), alpha, bg[c]);
    }
  }
  picture_ =
      std::make_unique<Fl_RGB_Image>(pictureRgb_.data(), kPicture1.width, kPicture1.height, 3);
  pictureBackground_ = background;
  return picture_.get();
}

void FltkBackend::invalidate(WindowId id) {
  if (FormWindow* native = windowOf(id)) native->redraw();
}

void FltkBackend::post(WindowId /*window*/, std::function<void()> task) {
  after(0.0, std::move(task));
}

void FltkBackend::drawExtras(WindowId id) {
  const host::WindowState& state = host_->window(id);
  for (int c = 0; c < static_cast<int>(state.controls.size()); ++c) {
    if (state.controls[c].design->kind != ControlKind::Image) continue;
    Fl_RGB_Image* picture = pictureOver(windowOf(id)->color());
    if (!picture) continue;
    const PixelRect r = host_->imagePixels(id, c);
    // The picture is copied from a pixmap; a NoExpose event for each copy would wake the
    // program once more every time the picture moves.
    XSetGraphicsExposures(fl_display, fl_gc, False);
    picture->draw(r.x, r.y);
  }
  const std::string& notice = host_->notice();
  if (host_->saverWindow() != id || notice.empty()) return;
  const PixelRect area = host_->noticeArea(id);
  fl_font(FL_HELVETICA, host_->fontPixels(defaultPoints()));
  fl_color(FL_WHITE);
  const std::string line = host_->noticeLine(area.width, [](std::string_view text) {
    return static_cast<int>(fl_width(text.data(), static_cast<int>(text.size())));
  });
  fl_draw(line.c_str(), area.x, area.y + area.height);
}

}  // namespace velmor::fltk
