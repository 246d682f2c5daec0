#include "backends/x11/wmhints.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backends/x11/icon.h"

extern const unsigned char kVelmorIco[];
extern const std::size_t kVelmorIco_size;

namespace velmor::x11 {

namespace {

Atom atom(const char* name) {
  return XInternAtom(fl_display, name, False);
}

void sendToWindowManager(::Window window, const char* message, long a, long b, long c, long d = 0,
                         long e = 0) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom(message);
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  event.xclient.data.l[3] = d;
  event.xclient.data.l[4] = e;
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Written on the window too, for a window manager that reads the property when it manages the
// window; one that manages it already takes the requests.
void addStates(Fl_Window* window, std::initializer_list<const char*> names) {
  std::vector<Atom> states;
  for (const char* name : names) states.push_back(atom(name));
  XChangeProperty(fl_display, fl_xid(window), atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
  constexpr long kAdd = 1;
  constexpr long kFromApplication = 1;
  // One state a request: xfwm4 takes only the first of a pair with fullscreen.
  for (Atom state : states) {
    sendToWindowManager(fl_xid(window), "_NET_WM_STATE", kAdd, static_cast<long>(state), 0,
                        kFromApplication);
  }
}

// The program's icon as FLTK hands it to the window manager, made once: the images point into
// the pixels read from the icon file.
struct WindowIcons {
  WindowIcons() {
    for (const IconImage& image : read) {
      owned.push_back(std::make_unique<Fl_RGB_Image>(image.rgba.data(), image.size, image.size, 4));
      images.push_back(owned.back().get());
    }
  }
  const std::vector<IconImage> read = readIcon(kVelmorIco, kVelmorIco_size);
  std::vector<std::unique_ptr<Fl_RGB_Image>> owned;
  std::vector<const Fl_RGB_Image*> images;
};

::Window supportingWindow() {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen),
                                        atom("_NET_SUPPORTING_WM_CHECK"), 0, 1, False, XA_WINDOW,
                                        &type, &format, &count, &after, &data);
  ::Window window = 0;
  if (status == Success && count == 1 && data) window = *reinterpret_cast<::Window*>(data);
  if (data) XFree(data);
  return window;
}

}  // namespace

std::string windowManagerName() {
  const ::Window check = supportingWindow();
  if (!check) return {};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(fl_display, check, atom("_NET_WM_NAME"), 0, 64, False, atom("UTF8_STRING"),
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    name.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return name;
}

void nameWindow(Fl_Window* window) {
  // FLTK writes the class with a capital first letter: "velmor", "Velmor".
  window->xclass("velmor");
  static WindowIcons icons;
  if (!icons.images.empty()) {
    window->icons(icons.images.data(), static_cast<int>(icons.images.size()));
  }
}

void nameUnmanaged(Fl_Window* window, const std::string& name) {
  std::string instance = "velmor", kind = "Velmor";
  XClassHint hint{instance.data(), kind.data()};
  XSetClassHint(fl_display, fl_xid(window), &hint);
  XChangeProperty(fl_display, fl_xid(window), XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()),
                  static_cast<int>(name.size()));
  XChangeProperty(fl_display, fl_xid(window), atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()),
                  static_cast<int>(name.size()));
}

void hintSaver(Fl_Window* window, const MonitorLayout& layout) {
  // Fullscreen alone leaves some panels in front; above as well puts the saver over them.
  addStates(window, {"_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_ABOVE",
                     "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
  // A fullscreen window covers one monitor unless told which ones bound it.
  if (Fl::screen_count() > 1) {
    const PixelRect& s = layout.surface;
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int i = 0; i < Fl::screen_count(); ++i) {
      int x = 0, y = 0, w = 0, h = 0;
      Fl::screen_xywh(x, y, w, h, i);
      if (y == s.y) top = i;
      if (y + h == s.y + s.height) bottom = i;
      if (x == s.x) left = i;
      if (x + w == s.x + s.width) right = i;
    }
    sendToWindowManager(fl_xid(window), "_NET_WM_FULLSCREEN_MONITORS", top, bottom, left, right, 1);
  }
  XFlush(fl_display);
}

void hintDialog(Fl_Window* window, const WindowDesign& design) {
  // Above, like the saver, so that it can stand in front of it; moved, never resized, and
  // minimized, maximized or closed only where its design offers that.
  addStates(window,
            {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
  constexpr long kFunctions = 1L << 0, kDecorations = 1L << 1;
  constexpr long kMove = 1L << 2, kMinimize = 1L << 3, kMaximize = 1L << 4, kClose = 1L << 5;
  constexpr long kBorder = 1L << 1, kTitle = 1L << 3, kMenu = 1L << 4;
  constexpr long kMinimizeButton = 1L << 5, kMaximizeButton = 1L << 6;
  const long functions = kMove | (design.controlBox ? kClose : 0) |
                         (design.minButton ? kMinimize : 0) | (design.maxButton ? kMaximize : 0);
  const long decorations = kBorder | kTitle | (design.controlBox ? kMenu : 0) |
                           (design.minButton ? kMinimizeButton : 0) |
                           (design.maxButton ? kMaximizeButton : 0);
  long motif[5] = {kFunctions | kDecorations, functions, decorations, 0, 0};
  const Atom hints = atom("_MOTIF_WM_HINTS");
  XChangeProperty(fl_display, fl_xid(window), hints, hints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  XFlush(fl_display);
}

void tieDialogToSaver(Fl_Window* dialog, Fl_Window* saver, bool tied) {
  if (tied) {
    XSetTransientForHint(fl_display, fl_xid(dialog), fl_xid(saver));
  } else {
    XDeleteProperty(fl_display, fl_xid(dialog), XA_WM_TRANSIENT_FOR);
  }
}

bool windowManagerRunning() {
  return supportingWindow() != 0;
}

void requestActivation(Fl_Window* window, Time when) {
  constexpr long kFromPager = 2;  // honoured even where the user is busy elsewhere
  sendToWindowManager(fl_xid(window), "_NET_ACTIVE_WINDOW", kFromPager, static_cast<long>(when), 0);
}

}  // namespace velmor::x11
