#include "platform/fltk/FltkPlatform.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/convert.h"
#include "platform/fltk/eventlog.h"
#include "platform/fltk/launch.h"
#include "platform/fltk/picture.h"
#include "platform/fltk/session.h"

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

bool windowManagerRunning() {
  Atom check = XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), check, 0, 1,
                                        False, XA_WINDOW, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && count == 1;
}

void sendToWindowManager(::Window window, const char* message, long a, long b, long c) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(fl_display, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Keeps a window out of the taskbar and pager, whether or not it is mapped yet.
void skipTaskbar(Fl_Window* window) {
  Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
  Atom skip[] = {XInternAtom(fl_display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                 XInternAtom(fl_display, "_NET_WM_STATE_SKIP_PAGER", False)};
  XChangeProperty(fl_display, fl_xid(window), state, XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<unsigned char*>(skip), 2);
  for (Atom a : skip) sendToWindowManager(fl_xid(window), "_NET_WM_STATE", 1, a, 0);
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
      case FL_KEYBOARD:
      case FL_SHORTCUT:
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

TwipsSize FltkPlatform::screenSize() {
  ensureDisplay();
  return {Fl::w() * twipsPerPixel_, Fl::h() * twipsPerPixel_};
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
  // Twips follow the display's real DPI: the desktop's Xft.dpi where set, else the screen's.
  const char* xft = XGetDefault(fl_display, "Xft", "dpi");
  double dpi = xft ? std::atof(xft) : 0;
  if (dpi <= 0) {
    const int mm = DisplayWidthMM(fl_display, fl_screen);
    dpi = mm > 0 ? DisplayWidth(fl_display, fl_screen) * 25.4 / mm : 96;
  }
  dpi_ = dpi > 0 ? static_cast<double>(roundToInt(dpi)) : 96;
  twipsPerPixel_ = 1440.0 / dpi_;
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
  const int w = design.maximized ? Fl::w() : pixels(design.insideWidth);
  const int h = design.maximized ? Fl::h() : pixels(design.insideHeight);
  const int x = design.maximized ? 0 : (Fl::w() - w) / 2;
  const int y = design.maximized ? 0 : (Fl::h() - h) / 2;
  auto* native = new FormWindow(window, x, y, w, h, nullptr);
  native->copy_label(std::string(design.caption).c_str());
  native->color(colourOf(design.background, FL_BACKGROUND_COLOR));
  if (design.border == Border::Borderless) native->border(0);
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
  const auto now = std::chrono::steady_clock::now();
  for (int c = 0; c < static_cast<int>(window.controls.size()); ++c) {
    if (window.controls[c].design->kind != ControlKind::Timer) continue;
    window.controls[c].timerStart = now;
    window.controls[c].ticks = 0;
    armTimer(window, c);
  }
  window.form->onLoad();
}

void FltkPlatform::show(WindowId id) {
  Window& window = *windows_[id];
  ensureNative(window);
  window.native->show();
  skipTaskbar(window.native);
  if (window.design->maximized) window.native->fullscreen();
  activate(window);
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
  window.native->resize(0, 0, Fl::w(), Fl::h());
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
  XRaiseWindow(fl_display, xid);
  if (windowManagerRunning()) {
    sendToWindowManager(xid, "_NET_ACTIVE_WINDOW", 1, CurrentTime, 0);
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

void FltkPlatform::discard(Window& window) {
  for (auto& ref : refs_) {
    if (ref->window == &window) Fl::remove_timeout(onTimeout, ref.get());
  }
  window.loaded = false;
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
  const Box before = imageBox(c);
  c.leftTwips = left;
  c.topTwips = top;
  const Box after = imageBox(c);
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
      box = imageBox(c);
    } else if (c.widget) {
      box = {c.widget->x(), c.widget->y(), c.widget->w(), c.widget->h()};
    } else {
      continue;
    }
    if (x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h) return;
  }
  window.form->onPointerMove(buttonState(), shiftState(), x * twipsPerPixel_, y * twipsPerPixel_);
}

// Tick n of a timer is due at its start + n x period, whatever the lateness of earlier ticks.
void FltkPlatform::onTimeout(void* data) {
  auto* ref = static_cast<ControlRef*>(data);
  Window& window = *ref->window;
  if (!window.loaded) return;
  Control& c = window.controls[ref->control];
  const auto due = c.timerStart + std::chrono::milliseconds((c.ticks + 1) * c.design->intervalMs);
  if (std::chrono::steady_clock::now() + std::chrono::milliseconds(2) < due) {
    ref->platform->armTimer(window, ref->control);  // woke early
    return;
  }
  ++c.ticks;
  ref->platform->armTimer(window, ref->control);
  window.form->onTick(ref->control);
}

void FltkPlatform::armTimer(Window& window, int control) {
  ControlRef* ref = refTo(window, control);
  const Control& c = window.controls[control];
  const auto due = c.timerStart + std::chrono::milliseconds((c.ticks + 1) * c.design->intervalMs);
  const double wait = std::chrono::duration<double>(due - std::chrono::steady_clock::now()).count();
  Fl::add_timeout(wait > 0 ? wait : 0, onTimeout, ref);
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
    const Box box = imageBox(c);
    picture_->draw(box.x, box.y);
  }
  if (window.design->maximized && !notice_.empty()) {
    const int margin = pixels(kNoticeMarginTwips);
    fl_font(FL_HELVETICA, roundToInt(FL_NORMAL_SIZE * dpi_ / 96));
    fl_color(FL_WHITE);
    // A path too long for the line loses its middle, so that the reason at the end stays.
    std::string line = notice_;
    const double room = window.native->w() - 2 * margin;
    for (std::size_t cut = 4;
         notice_.size() > 16 && fl_width(line.c_str()) > room && cut < notice_.size() - 8;
         cut += 4) {
      const std::size_t keep = (notice_.size() - cut) / 2;
      line = notice_.substr(0, keep) + "..." + notice_.substr(notice_.size() - keep);
    }
    fl_draw(line.c_str(), margin, window.native->h() - margin);
  }
}

FltkPlatform::Box FltkPlatform::imageBox(const Control& c) const {
  const int w = picture_ ? picture_->w() : c.design->picturePixelsWide;
  const int h = picture_ ? picture_->h() : c.design->picturePixelsHigh;
  return {pixels(c.leftTwips), pixels(c.topTwips), w, h};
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
