#include "platform/fltk/FltkPlatform.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/convert.h"
#include "platform/fltk/eventlog.h"
#include "platform/fltk/launch.h"
#include "platform/fltk/monitors.h"
#include "platform/fltk/overview.h"
#include "platform/fltk/picture.h"
#include "platform/fltk/session.h"
#include "platform/fltk/wmhints.h"
#include "platform/timers.h"

extern const unsigned char kPicture1Gif[];
extern const std::size_t kPicture1Gif_size;

namespace velmor::fltk {

namespace {

constexpr int kNoticeMarginTwips = 240;

// Key codes as Windows numbers them, which is what the forms are written against.
int windowsKeyCode(int key) {
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  if ((key >= '0' && key <= '9') || key == ' ') return key;
  switch (key) {
    case FL_Enter:
    case FL_KP_Enter:
      return 13;
    case FL_Escape:
      return 27;
    case FL_Tab:
      return 9;
    case FL_BackSpace:
      return 8;
    case FL_Shift_L:
    case FL_Shift_R:
      return 16;
    case FL_Control_L:
    case FL_Control_R:
      return 17;
    case FL_Alt_L:
    case FL_Alt_R:
      return 18;
    default:
      return key & 0xFFFF;
  }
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

}  // namespace

// The native window of a form: translates FLTK's events into the form's and paints what the
// platform paints itself (the picture, the notice).
class FormWindow final : public Fl_Window {
 public:
  FormWindow(FltkPlatform::Window& window, int x, int y, int w, int h, const char* title)
      : Fl_Window(x, y, w, h, title), window_(window) {}

 private:
  int handle(int event) override {
    switch (event) {
      case FL_ENTER:
        Fl_Window::handle(event);
        return 1;  // so that FL_MOVE follows
      case FL_MOVE:
      case FL_DRAG:
        window_.platform->pointerMoved(window_, Fl::event_x(), Fl::event_y());
        Fl_Window::handle(event);
        return 1;
      case FL_PUSH:
        window_.platform->activate(window_);
        break;
      case FL_HIDE:
        // Unmapped while still ours to show: the window manager iconified it.
        if (window_.native == this && shown()) window_.platform->restoreSoon(window_);
        break;
      case FL_KEYBOARD:
      case FL_SHORTCUT:
        // FLTK offers a key nobody took to the window under the pointer as well: a key on the
        // dialog is not one on the saver.
        if (event == FL_SHORTCUT && Fl::focus() && Fl::focus() != this &&
            Fl::focus()->window() != this) {
          break;
        }
        if (window_.design->keyPreview) {
          window_.form->onKeyDown(windowsKeyCode(Fl::event_key()), shiftState());
          return 1;
        }
        if (event == FL_KEYBOARD &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
          // The focused button presses on Enter as on Space.
          if (auto* button = dynamic_cast<Fl_Button*>(Fl::focus());
              button && button->window() == this) {
            button->do_callback();
            return 1;
          }
        }
        if (Fl::event_key() == FL_Escape) return 1;  // not a close request
        break;
      default:
        break;
    }
    return Fl_Window::handle(event);
  }

  void draw() override {
    Fl_Window::draw();
    window_.platform->drawSaverExtras(window_);
  }

  FltkPlatform::Window& window_;
};

FltkPlatform::FltkPlatform(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argument_ += ' ';
    argument_ += argv[i];
  }
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  directory_ = self.substr(0, self.find_last_of('/'));
  reapChildrenAutomatically();
}

FltkPlatform::~FltkPlatform() = default;

int FltkPlatform::run() {
  return Fl::run();
}

// ---- Program-wide services ----

void FltkPlatform::endProgram() {
  std::_Exit(0);
}

// The forms' screen is the primary monitor; the saver's surface covers every monitor.
TwipsSize FltkPlatform::screenSize() {
  ensureDisplay();
  return {layout_.primary.width * twipsPerPixel_, layout_.primary.height * twipsPerPixel_};
}

StartResult FltkPlatform::startProgram(const std::string& commandLine, int /*showState*/) {
  // The forms name the batch file as the quoted program folder, a backslash and its name.
  std::string path = commandLine;
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  const std::string prefix = directory_ + "\\";
  const std::string name = path.starts_with(prefix) ? path.substr(prefix.size()) : std::string();
  if (name.empty() || name.find('/') != std::string::npos) {
    return {false, "it is not a file in the program's folder", {}};
  }
  return startBatchFile(directory_ + "/" + name);
}

void FltkPlatform::showNotice(const std::string& text) {
  notice_ = text;
  if (Window* saver = saverWindow(); saver && saver->native) saver->native->redraw();
}

void FltkPlatform::recordEvent(SaverEvent event, const std::string& text) {
  reportEvent(event, text);
}

// ---- Windows ----

void FltkPlatform::ensureDisplay() {
  if (fl_display) return;
  fl_open_display();
  endWithTheDisplay();
  Fl::add_system_handler(onSystemEvent, this);
  // Twips follow the display's real DPI: the desktop's Xft.dpi where set, else the screen's.
  const char* xft = XGetDefault(fl_display, "Xft", "dpi");
  double dpi = xft ? std::atof(xft) : 0;
  if (dpi <= 0) {
    const int mm = DisplayWidthMM(fl_display, fl_screen);
    dpi = mm > 0 ? DisplayWidth(fl_display, fl_screen) * 25.4 / mm : 96;
  }
  dpi_ = dpi > 0 ? static_cast<double>(roundToInt(dpi)) : 96;
  twipsPerPixel_ = 1440.0 / dpi_;
  layout_ = desktopLayout();
  Fl::get_system_colors();
}

// The picture, decoded on first need (see refresh).
void FltkPlatform::ensurePicture() {
  if (pictureTried_) return;
  pictureTried_ = true;
  std::string error;
  const Rgba rgba = decodeGif(kPicture1Gif, kPicture1Gif_size, error);
  if (rgba.width == 0)
    std::fprintf(stderr, "velmor: the picture cannot be read: %s\n", error.c_str());
  // Over the saver's solid black, a transparent pixel is simply black.
  pictureRgb_.resize(static_cast<std::size_t>(rgba.width) * rgba.height * 3);
  for (std::size_t i = 0; i < pictureRgb_.size() / 3; ++i) {
    const unsigned alpha = rgba.pixels[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      pictureRgb_[i * 3 + c] = static_cast<unsigned char>(rgba.pixels[i * 4 + c] * alpha / 255);
    }
  }
  if (rgba.width > 0) {
    picture_ = std::make_unique<Fl_RGB_Image>(pictureRgb_.data(), rgba.width, rgba.height, 3);
  }
}

WindowId FltkPlatform::createWindow(const WindowSpec& design, Form& form) {
  auto window = std::make_unique<Window>(Window{this, &design, &form});
  for (const ControlSpec& control : design.controls) {
    window->controls.push_back(
        {&control, nullptr, control.rect.left, control.rect.top, {}, 0, std::string(control.text)});
  }
  windows_.push_back(std::move(window));
  return static_cast<WindowId>(windows_.size() - 1);
}

// The native window is made on first sight, so that a refused start never opens the display.
void FltkPlatform::ensureNative(Window& window) {
  if (window.native) return;
  ensureDisplay();
  const WindowSpec& design = *window.design;
  const PixelRect& surface = layout_.surface;
  const PixelRect& primary = layout_.primary;
  const int w = design.maximized ? surface.width : pixels(design.insideWidth);
  const int h = design.maximized ? surface.height : pixels(design.insideHeight);
  const int x = surface.x + (design.maximized ? 0 : primary.x + (primary.width - w) / 2);
  const int y = surface.y + (design.maximized ? 0 : primary.y + (primary.height - h) / 2);
  auto* native = new FormWindow(window, x, y, w, h, nullptr);
  nameWindow(native);
  native->copy_label(std::string(design.caption).c_str());
  native->color(colourOf(design.background, FL_BACKGROUND_COLOR));
  if (design.border == Border::Borderless) native->border(0);
  // Made transient for the saver shown before it, from its first map (see tieDialogToSaver).
  if (!design.maximized) native->set_non_modal();
  native->size_range(w, h, w, h);  // not resizable
  native->callback(
      [](Fl_Widget*, void* data) {
        // The close box; Escape is not one.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        auto* self = static_cast<Window*>(data);
        self->platform->discard(*self);
      },
      &window);

  const int defaultSize = roundToInt(FL_NORMAL_SIZE * dpi_ / 96);
  for (std::size_t i = 0; i < window.controls.size(); ++i) {
    Control& control = window.controls[i];
    const ControlSpec& c = *control.design;
    int left = c.rect.left;
    int top = c.rect.top;
    for (int parent = c.parent; parent >= 0; parent = design.controls[parent].parent) {
      left += design.controls[parent].rect.left;
      top += design.controls[parent].rect.top;
    }
    const int px = pixels(left);
    const int py = pixels(top);
    const int pw = pixels(c.rect.width);
    const int ph = pixels(c.rect.height);
    Fl_Widget* widget = nullptr;
    switch (c.kind) {
      case ControlKind::Frame:
        widget = new FrameBox(px, py, pw, ph);
        break;
      case ControlKind::Label:
        widget = new Fl_Box(px, py, pw, ph);
        widget->align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP |
                      (c.align == TextAlign::Centre ? FL_ALIGN_CENTER : FL_ALIGN_LEFT));
        widget->box(FL_NO_BOX);
        break;
      case ControlKind::Button:
        widget = new Fl_Button(px, py, pw, ph);
        widget->callback(
            [](Fl_Widget*, void* data) {
              auto* ref = static_cast<ControlRef*>(data);
              ref->window->form->onClick(ref->control);
            },
            refTo(window, static_cast<int>(i)));
        break;
      case ControlKind::Image:
      case ControlKind::Timer:
        continue;  // images are painted by the window; timers have no widget
    }
    widget->copy_label(control.text.c_str());
    widget->labelfont(c.font.bold ? FL_HELVETICA_BOLD : FL_HELVETICA);
    widget->labelsize(c.font.points > 0 ? roundToInt(c.font.points * dpi_ / 72) : defaultSize);
    widget->labelcolor(colourOf(c.foreground, FL_FOREGROUND_COLOR));
    if (c.kind != ControlKind::Button) widget->clear_visible_focus();
    control.widget = widget;
  }
  native->end();
  window.native = native;
}

void FltkPlatform::load(WindowId id) {
  Window& window = *windows_[id];
  window.loaded = true;
  for (int c = 0; c < static_cast<int>(window.controls.size()); ++c) {
    if (window.controls[c].design->kind != ControlKind::Timer) continue;
    window.controls[c].ticks = 0;
    startingTimers_.push_back({&window, c});
  }
  ++loading_;
  window.form->onLoad();
  if (--loading_ > 0) return;
  // Every timer loaded in this one event starts as the event ends: one time base, so that ticks
  // falling due together wake the program once.
  const std::int64_t now = nowMs();
  for (const auto& [w, c] : startingTimers_) w->controls[c].timerStartMs = now;
  startingTimers_.clear();
  armTimers();
}

void FltkPlatform::show(WindowId id) {
  Window& window = *windows_[id];
  ensureNative(window);
  window.native->show();
  if (window.design->maximized) {
    // FLTK pulls a new window onto one monitor; the saver spans them all.
    const PixelRect& surface = layout_.surface;
    XMoveResizeWindow(fl_display, fl_xid(window.native), surface.x, surface.y,
                      static_cast<unsigned>(surface.width), static_cast<unsigned>(surface.height));
    hintSaver(window.native, layout_);
  } else {
    hintDialog(window.native);
  }
  activate(window);
  // GNOME Shell's overview hides both windows and drops the activation: again once it is closed.
  keepOverviewClosed([&window] { window.platform->activate(window); });
}

void FltkPlatform::hide(WindowId id) {
  Window& window = *windows_[id];
  if (!window.native || !window.native->shown()) return;
  window.native->hide();
  // The saver window takes the keys once the dialog is gone.
  if (Window* saver = saverWindow(); saver && saver != &window) activate(*saver);
}

void FltkPlatform::maximize(WindowId id) {
  Window& window = *windows_[id];
  ensureNative(window);
  const PixelRect& surface = layout_.surface;
  window.native->resize(surface.x, surface.y, surface.width, surface.height);
}

void FltkPlatform::refresh(WindowId id) {
  Window& window = *windows_[id];
  if (!window.native) return;
  window.native->redraw();
  Fl::flush();
  // The picture is decoded once the start-up is done, so it never delays the black screen or
  // the dialog.
  if (!pictureTried_) {
    Fl::add_timeout(
        0.0,
        [](void* data) {
          auto* self = static_cast<Window*>(data);
          self->platform->ensurePicture();
          if (self->native) self->native->redraw();
        },
        &window);
  }
}

void FltkPlatform::activate(Window& window) {
  if (!window.native || !window.native->shown()) return;
  const ::Window xid = fl_xid(window.native);
  for (auto& other : windows_) {
    if (other.get() == &window || !other->native || !other->native->shown()) continue;
    if (window.design->maximized) tieDialogToSaver(other->native, window.native, false);
    if (other->design->maximized) tieDialogToSaver(window.native, other->native, true);
  }
  XRaiseWindow(fl_display, xid);
  if (windowManagerRunning()) {
    requestActivation(window.native);
    // xfwm4 raised the saver with the dialog still tied to it on the click itself, and takes
    // no second raise: the renewal puts the saver, now alone, in front.
    if (window.design->maximized) renewFullscreen(window.native, nullptr);
  } else {
    // With nobody to hand out the focus, take it, once the window can have it.
    XSync(fl_display, False);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(fl_display, xid, &attributes) && attributes.map_state == IsViewable) {
      XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
    }
  }
  for (const Control& c : window.controls) {
    if (c.design->kind == ControlKind::Button && c.widget) c.widget->take_focus();
  }
  XFlush(fl_display);
}

// Sees the focus arrive at a window before FLTK does, as the window manager sees it.
int FltkPlatform::onSystemEvent(void* event, void* data) {
  const auto* x = static_cast<const XEvent*>(event);
  if (x->type != FocusIn || x->xfocus.mode == NotifyGrab) return 0;
  auto* self = static_cast<FltkPlatform*>(data);
  Window* saver = self->saverWindow();
  if (!saver || !saver->native || !saver->native->shown()) return 0;
  for (auto& window : self->windows_) {
    if (window.get() != saver && window->native && window->native->shown() &&
        fl_xid(window->native) == x->xfocus.window) {
      renewFullscreen(saver->native, window->native);
    }
  }
  return 0;
}

void FltkPlatform::restoreSoon(Window& window) {
  Fl::add_timeout(
      0.05,
      [](void* data) {
        auto* self = static_cast<Window*>(data);
        if (!self->native || !self->native->shown() || self->native->visible()) return;
        self->native->show();  // maps it again, raised
        // The dialog comes back in front; the saver (iconified with it by some window managers)
        // only comes back.
        if (!self->design->maximized) self->platform->activate(*self);
      },
      &window);
}

void FltkPlatform::discard(Window& window) {
  window.loaded = false;
  armTimers();
  if (window.native) {
    window.native->hide();
    Fl::delete_widget(window.native);
    window.native = nullptr;
    for (Control& c : window.controls) c.widget = nullptr;
  }
  if (Window* saver = saverWindow(); saver && saver != &window) activate(*saver);
  window.form->onDiscard();
}

// ---- Controls ----

void FltkPlatform::setText(WindowId id, int control, const std::string& text) {
  Control& c = windows_[id]->controls[control];
  c.text = text;
  if (c.widget) {
    c.widget->copy_label(text.c_str());
    c.widget->redraw();
  }
}

std::string FltkPlatform::text(WindowId id, int control) {
  return windows_[id]->controls[control].text;
}

void FltkPlatform::moveControl(WindowId id, int control, int left, int top) {
  Window& window = *windows_[id];
  Control& c = window.controls[control];
  const Box before = imageBox(window, c);
  c.leftTwips = left;
  c.topTwips = top;
  const Box after = imageBox(window, c);
  if (window.native) {
    window.native->damage(FL_DAMAGE_ALL, before.x, before.y, before.w, before.h);
    window.native->damage(FL_DAMAGE_ALL, after.x, after.y, after.w, after.h);
  }
}

TwipsSize FltkPlatform::controlSize(WindowId id, int control) {
  ensureDisplay();
  ensurePicture();
  const ControlSpec& design = *windows_[id]->controls[control].design;
  if (design.kind == ControlKind::Image) {
    const int w = picture_ ? picture_->w() : design.picturePixelsWide;
    const int h = picture_ ? picture_->h() : design.picturePixelsHigh;
    return {w * twipsPerPixel_, h * twipsPerPixel_};
  }
  return {static_cast<double>(design.rect.width), static_cast<double>(design.rect.height)};
}

// ---- Events ----

void FltkPlatform::pointerMoved(Window& window, int x, int y) {
  // Movement over a control belongs to the control, not to the window's surface.
  for (const Control& c : window.controls) {
    Box box{};
    if (c.design->kind == ControlKind::Image) {
      box = imageBox(window, c);
    } else if (c.widget) {
      box = {c.widget->x(), c.widget->y(), c.widget->w(), c.widget->h()};
    } else {
      continue;
    }
    if (x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h) return;
  }
  // Positions are on the forms' screen: negative to the left of the primary monitor and above it.
  const Box screen = formScreen(window);
  window.form->onPointerMove(buttonState(), shiftState(), (x - screen.x) * twipsPerPixel_,
                             (y - screen.y) * twipsPerPixel_);
}

// Tick n of a timer is due at its start + n x period, whatever the lateness of earlier ticks.
// One wakeup delivers every tick due by then, in time order; ties go to the window, then the
// control, made first.
void FltkPlatform::onTimers(void* data) {
  auto* self = static_cast<FltkPlatform*>(data);
  for (;;) {
    const auto next = nextDueTick(self->windows_);
    if (!next.window || next.atMs > nowMs() + kTimerSlackMs) break;
    ++next.window->controls[next.control].ticks;
    next.window->form->onTick(next.control);
  }
  self->armTimers();
}

void FltkPlatform::armTimers() {
  Fl::remove_timeout(onTimers, this);
  const auto next = nextDueTick(windows_);
  if (!next.window) return;
  const double wait = static_cast<double>(next.atMs - nowMs()) / 1000;
  Fl::add_timeout(wait > 0 ? wait : 0, onTimers, this);
}

// ---- Painting and helpers ----

FltkPlatform::ControlRef* FltkPlatform::refTo(Window& window, int control) {
  for (auto& ref : refs_) {
    if (ref->window == &window && ref->control == control) return ref.get();
  }
  return refs_.emplace_back(new ControlRef{this, &window, control}).get();
}

void FltkPlatform::drawSaverExtras(const Window& window) const {
  for (const Control& c : window.controls) {
    if (c.design->kind != ControlKind::Image || !picture_) continue;
    const Box box = imageBox(window, c);
    // The picture is copied from a pixmap; a NoExpose event for each copy would wake the
    // program once more every time the picture moves.
    XSetGraphicsExposures(fl_display, fl_gc, False);
    picture_->draw(box.x, box.y);
  }
  if (window.design->maximized && !notice_.empty()) {
    const int margin = pixels(kNoticeMarginTwips);
    const Box screen = formScreen(window);
    fl_font(FL_HELVETICA, roundToInt(FL_NORMAL_SIZE * dpi_ / 96));
    fl_color(FL_WHITE);
    // A path too long for the line loses its middle, so that the reason at the end stays.
    std::string line = notice_;
    const double room = screen.w - 2 * margin;
    for (std::size_t cut = 4;
         notice_.size() > 16 && fl_width(line.c_str()) > room && cut < notice_.size() - 8;
         cut += 4) {
      const std::size_t keep = (notice_.size() - cut) / 2;
      line = notice_.substr(0, keep) + "..." + notice_.substr(notice_.size() - keep);
    }
    fl_draw(line.c_str(), screen.x + margin, screen.y + screen.h - margin);
  }
}

FltkPlatform::Box FltkPlatform::imageBox(const Window& window, const Control& c) const {
  const int w = picture_ ? picture_->w() : c.design->picturePixelsWide;
  const int h = picture_ ? picture_->h() : c.design->picturePixelsHigh;
  const Box screen = formScreen(window);
  return {screen.x + pixels(c.leftTwips), screen.y + pixels(c.topTwips), w, h};
}

// Where the forms' screen lies inside a window: the primary monitor on the saver's surface.
FltkPlatform::Box FltkPlatform::formScreen(const Window& window) const {
  if (!window.design->maximized)
    return {0, 0, window.native ? window.native->w() : 0, window.native ? window.native->h() : 0};
  const PixelRect& p = layout_.primary;
  return {p.x, p.y, p.width, p.height};
}

std::int64_t FltkPlatform::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int FltkPlatform::pixels(double twips) const {
  return roundToInt(twips / twipsPerPixel_);
}

FltkPlatform::Window* FltkPlatform::saverWindow() {
  for (auto& window : windows_) {
    if (window->design->maximized) return window.get();
  }
  return nullptr;
}

}  // namespace velmor::fltk
