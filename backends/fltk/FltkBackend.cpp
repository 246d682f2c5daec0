#include "backends/fltk/FltkBackend.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "platform/convert.h"
#include "backends/fltk/accessible.h"
#include "backends/fltk/eventlog.h"
#include "backends/fltk/front.h"
#include "backends/fltk/launch.h"
#include "backends/fltk/monitors.h"
#include "backends/fltk/overview.h"
#include "backends/fltk/picture.h"
#include "backends/fltk/display.h"
#include "backends/fltk/toolframe.h"
#include "backends/fltk/wmhints.h"

extern const unsigned char kPicture1Gif[];
extern const std::size_t kPicture1Gif_size;

namespace velmor::fltk {

namespace {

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
  // Where the window manager places it.
  FormWindow(FltkBackend& backend, WindowId id, int width, int height)
      : Fl_Window(width, height), backend_(backend), id_(id) {}

  WindowId id() const { return id_; }
  void buttonClicked(int control) { backend_.host().buttonClicked(id_, control); }

 private:
  int handle(int event) override {
    host::Host& host = backend_.host();
    switch (event) {
      case FL_ENTER:
      case FL_MOVE:
      case FL_DRAG:
        // Entering is a move too: the pointer may arrive in one jump.
        host.pointerMoved(id_, Fl::event_x(), Fl::event_y(), buttonState(), shiftState());
        Fl_Window::handle(event);
        return 1;  // so that FL_MOVE follows FL_ENTER
      case FL_PUSH:
        host.windowClicked(id_);
        break;
      case FL_HIDE:
        // Unmapped while still ours to show: the window manager iconified it.
        if (shown() && host.window(id_).visible) backend_.restoreSoon(id_);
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
        // Where no window manager frames the window, its close key is the saver's to see.
        if (event == FL_KEYBOARD && Fl::event_key() == FL_F + 4 && Fl::event_alt() &&
            keepsFrontItself() && host.window(id_).design->controlBox) {
          host.closeRequested(id_);
          return 1;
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
    backend_.drawExtras(id_);
  }

  FltkBackend& backend_;
  WindowId id_;
};

FltkBackend::FltkBackend(int argc, char** argv) {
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

FltkBackend::~FltkBackend() = default;

int FltkBackend::run() {
  accessible::serveSoon(*this);  // the first frames are up
  return Fl::run();
}

// ---- Program-wide services ----

void FltkBackend::endProgram() {
  std::_Exit(0);
}

StartResult FltkBackend::startProgram(const std::string& commandLine, int /*showState*/) {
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

void FltkBackend::recordEvent(SaverEvent event, const std::string& text) {
  reportEvent(event, text);
  accessible::recorded(event);
}

// ---- Clock and timer ----

std::int64_t FltkBackend::nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void FltkBackend::onTimer(void* data) {
  static_cast<FltkBackend*>(data)->host().timerFired();
}

void FltkBackend::armTimer(std::int64_t delayMs) {
  Fl::remove_timeout(onTimer, this);
  Fl::add_timeout(static_cast<double>(delayMs) / 1000, onTimer, this);
}

void FltkBackend::disarmTimer() {
  Fl::remove_timeout(onTimer, this);
}

// ---- The display and native windows ----

// Opened on first need, so that a refused start never opens the display.
host::Display FltkBackend::openDisplay() {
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
  dpi = dpi > 0 ? static_cast<double>(roundToInt(dpi)) : 96;
  layout_ = desktopLayout();
  Fl::get_system_colors();
  return {layout_, 1440.0 / dpi};
}

FormWindow* FltkBackend::windowOf(WindowId window) const {
  return window < static_cast<WindowId>(natives_.size()) ? natives_[window].window : nullptr;
}

Fl_Window* FltkBackend::topOf(WindowId window) const {
  if (window >= static_cast<WindowId>(natives_.size())) return nullptr;
  const Native& native = natives_[window];
  return native.frame ? static_cast<Fl_Window*>(native.frame) : native.window;
}

Fl_Window* FltkBackend::nativeWindow(WindowId window) const {
  return windowOf(window);
}

void FltkBackend::createNative(WindowId id) {
  const host::WindowState& state = host_->window(id);
  const WindowDesign& design = *state.design;
  const bool itself = keepsFrontItself();
  ToolFrame* frame = nullptr;
  FormWindow* native = nullptr;
  if (itself && !state.maximized && design.border == Border::FixedToolWindow) {
    // No window manager frames it: the frame is drawn here, and the host places it whole.
    const double scale = host_->dpi() / 96;
    const PixelSize outer = ToolFrame::outerSize(host_->insidePixels(id), scale);
    frame = new ToolFrame(host_->placement(id, outer), scale,
                          std::string(design.caption).c_str());
    frame->clicked = [this, id] { host_->windowClicked(id); };
    frame->closed = [this, id] { host_->closeRequested(id); };
    native = new FormWindow(*this, id, frame->inside());
  } else {
    // The window manager adds the frame around the inside.
    const PixelRect place = host_->placement(id, host_->insidePixels(id));
    native = design.centred || state.maximized || itself
                 ? new FormWindow(*this, id, place)
                 : new FormWindow(*this, id, place.width, place.height);
    if (itself) native->set_override();
  }
  nameWindow(native);
  if (!frame) native->copy_label(std::string(design.caption).c_str());
  native->color(colourOf(design.background, FL_BACKGROUND_COLOR));
  if (design.border == Border::Borderless) native->border(0);
  // Made transient for the saver shown before it, from its first map (see tieDialogToSaver).
  if (!state.maximized && !itself) native->set_non_modal();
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
  const int defaultSize = roundToInt(FL_NORMAL_SIZE * host_->dpi() / 96);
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
        widget = new Fl_Button(r.x, r.y, r.width, r.height);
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
    widget->labelsize(c.font.points > 0 ? roundToInt(c.font.points * host_->dpi() / 72)
                                        : defaultSize);
    widget->labelcolor(colourOf(c.foreground, FL_FOREGROUND_COLOR));
    if (c.kind != ControlKind::Button) widget->clear_visible_focus();
    made.widgets[i] = widget;
  }
  native->end();
  if (frame) frame->end();
  made.window = native;
  made.frame = frame;
}

void FltkBackend::showNative(WindowId id) {
  FormWindow* native = windowOf(id);
  topOf(id)->show();
  const bool maximized = host_->window(id).maximized;
  if (maximized) {
    // FLTK pulls a new window onto one monitor; the saver spans them all.
    const PixelRect& surface = layout_.surface;
    XMoveResizeWindow(fl_display, fl_xid(native), surface.x, surface.y,
                      static_cast<unsigned>(surface.width), static_cast<unsigned>(surface.height));
  }
  if (keepsFrontItself()) {
    nameUnmanaged(native, std::string(host_->window(id).design->caption));
    keepFront();
  } else if (maximized) {
    hintSaver(native, layout_);
  } else {
    hintDialog(native, *host_->window(id).design);
  }
  // GNOME Shell's overview hides the windows and drops their activation: again once it is
  // closed, each shown window in the host's order, the one in front last.
  keepOverviewClosed([this] {
    std::vector<WindowId> shown;
    for (WindowId w = 0; w < static_cast<WindowId>(natives_.size()); ++w) {
      if (windowOf(w) && host_->window(w).visible) shown.push_back(w);
    }
    std::sort(shown.begin(), shown.end(), [this](WindowId a, WindowId b) {
      return host_->window(a).raisedAt < host_->window(b).raisedAt;
    });
    for (WindowId w : shown) activateNative(w);
  });
}

void FltkBackend::hideNative(WindowId id) {
  if (Fl_Window* top = topOf(id); top && top->shown()) top->hide();
}

void FltkBackend::keepFront() {
  // The host's order: the shown windows, the one raised last on top, and that one has the keys.
  keepInFront({[this] {
                 std::vector<WindowId> shown;
                 for (WindowId w = 0; w < static_cast<WindowId>(natives_.size()); ++w) {
                   if (topOf(w) && topOf(w)->shown() && host_->window(w).visible) {
                     shown.push_back(w);
                   }
                 }
                 std::sort(shown.begin(), shown.end(), [this](WindowId a, WindowId b) {
                   return host_->window(a).raisedAt > host_->window(b).raisedAt;
                 });
                 std::vector<::Window> stack;
                 for (WindowId w : shown) stack.push_back(fl_xid(topOf(w)));
                 return stack;
               },
               [this]() -> ::Window {
                 const std::optional<WindowId> front = host_->frontWindow();
                 FormWindow* native = front ? windowOf(*front) : nullptr;
                 return native && native->shown() ? fl_xid(native) : 0;
               },
               [this]() -> ::Window {
                 const std::optional<WindowId> saver = host_->saverWindow();
                 Fl_Window* top = saver ? topOf(*saver) : nullptr;
                 return top && top->shown() ? fl_xid(top) : 0;
               }});
}

void FltkBackend::activateNative(WindowId id) {
  FormWindow* native = windowOf(id);
  if (!native || !native->shown()) return;
  if (keepsFrontItself()) {
    frontChanged();
    for (WindowId other = 0; other < static_cast<WindowId>(natives_.size()); ++other) {
      if (ToolFrame* frame = natives_[other].frame) frame->setActive(other == id);
    }
    if (const int button = host_->focusControl(id); button >= 0 && natives_[id].widgets[button]) {
      natives_[id].widgets[button]->take_focus();
    }
    return;
  }
  const bool isSaver = host_->window(id).maximized;
  for (WindowId other = 0; other < static_cast<WindowId>(natives_.size()); ++other) {
    FormWindow* o = natives_[other].window;
    if (other == id || !o || !o->shown()) continue;
    if (isSaver) tieDialogToSaver(o, native, false);
    if (host_->window(other).maximized) tieDialogToSaver(native, o, true);
  }
  const ::Window xid = fl_xid(native);
  XRaiseWindow(fl_display, xid);
  if (windowManagerRunning()) {
    requestActivation(native);
  } else {
    // With nobody to hand out the focus, take it, once the window can have it.
    XSync(fl_display, False);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(fl_display, xid, &attributes) && attributes.map_state == IsViewable) {
      XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
    }
  }
  if (const int button = host_->focusControl(id); button >= 0 && natives_[id].widgets[button]) {
    natives_[id].widgets[button]->take_focus();
  }
  XFlush(fl_display);
}

// Sees the focus arrive at a window before FLTK does, as the window manager sees it.
int FltkBackend::onSystemEvent(void* event, void* data) {
  const auto* x = static_cast<const XEvent*>(event);
  if (accessible::xEvent(*x)) return 1;  // a screen reader took the key
  if (x->type != FocusIn || x->xfocus.mode == NotifyGrab) return 0;
  // Where the saver hands out the keys itself, a focus change is its own doing, late: the host
  // already knows.
  if (keepsFrontItself()) return 0;
  auto* self = static_cast<FltkBackend*>(data);
  for (WindowId id = 0; id < static_cast<WindowId>(self->natives_.size()); ++id) {
    FormWindow* native = self->natives_[id].window;
    if (native && native->shown() && fl_xid(native) == x->xfocus.window) {
      self->host().activated(id);
    }
  }
  return 0;
}

void FltkBackend::restoreSoon(WindowId id) {
  after(0.05, [this, id] {
    FormWindow* native = windowOf(id);
    if (!native || !native->shown() || native->visible()) return;
    native->show();  // maps it again, raised
    // The dialog comes back in front; the saver (iconified with it by some window managers)
    // only comes back.
    if (!host_->window(id).maximized) activateNative(id);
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
  const PixelRect& surface = layout_.surface;
  windowOf(id)->resize(surface.x, surface.y, surface.width, surface.height);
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
  std::string error;
  const Rgba rgba = decodeGif(kPicture1Gif, kPicture1Gif_size, error);
  if (rgba.width == 0) {
    std::fprintf(stderr, "velmor: the picture cannot be read: %s\n", error.c_str());
    return std::nullopt;
  }
  // Over the saver's solid black, a transparent pixel is simply black.
  pictureRgb_.resize(static_cast<std::size_t>(rgba.width) * rgba.height * 3);
  for (std::size_t i = 0; i < pictureRgb_.size() / 3; ++i) {
    const unsigned alpha = rgba.pixels[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      pictureRgb_[i * 3 + c] = static_cast<unsigned char>(rgba.pixels[i * 4 + c] * alpha / 255);
    }
  }
  picture_ = std::make_unique<Fl_RGB_Image>(pictureRgb_.data(), rgba.width, rgba.height, 3);
  return PixelSize{rgba.width, rgba.height};
}

void FltkBackend::decodePictureSoon(WindowId id) {
  after(0.0, [this, id] {
    if (!host_->decodePicture()) return;
    if (FormWindow* native = windowOf(id)) native->redraw();
  });
}

void FltkBackend::drawExtras(WindowId id) const {
  const host::WindowState& state = host_->window(id);
  for (int c = 0; c < static_cast<int>(state.controls.size()); ++c) {
    if (state.controls[c].design->kind != ControlKind::Image || !picture_) continue;
    const PixelRect r = host_->imagePixels(id, c);
    // The picture is copied from a pixmap; a NoExpose event for each copy would wake the
    // program once more every time the picture moves.
    XSetGraphicsExposures(fl_display, fl_gc, False);
    picture_->draw(r.x, r.y);
  }
  const std::string& notice = host_->notice();
  if (host_->saverWindow() != id || notice.empty()) return;
  const PixelRect area = host_->noticeArea(id);
  fl_font(FL_HELVETICA, roundToInt(FL_NORMAL_SIZE * host_->dpi() / 96));
  fl_color(FL_WHITE);
  // A path too long for the line loses its middle, so that the reason at the end stays.
  std::string line = notice;
  for (std::size_t cut = 4;
       notice.size() > 16 && fl_width(line.c_str()) > area.width && cut < notice.size() - 8;
       cut += 4) {
    const std::size_t keep = (notice.size() - cut) / 2;
    line = notice.substr(0, keep) + "..." + notice.substr(notice.size() - keep);
  }
  fl_draw(line.c_str(), area.x, area.y + area.height);
}

}  // namespace velmor::fltk
