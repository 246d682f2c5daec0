#include "backends/x11/cover.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "backends/x11/display.h"
#include "backends/x11/front.h"
#include "backends/x11/onesaver.h"

namespace velmor::x11 {

namespace {

::Window cover = 0;

// What FLTK interns one by one as it opens the display, and what the saver's hints ask for
// while its first windows are shown: asked for in one round trip, so that each of those later
// XInternAtom calls is answered from Xlib's own cache.
constexpr const char* kAtoms[] = {"WM_DELETE_WINDOW",
                                  "WM_PROTOCOLS",
                                  "_MOTIF_WM_HINTS",
                                  "TARGETS",
                                  "CLIPBOARD",
                                  "TIMESTAMP",
                                  "PRIMARY_TIMESTAMP",
                                  "CLIPBOARD_TIMESTAMP",
                                  "XdndAware",
                                  "XdndSelection",
                                  "XdndEnter",
                                  "XdndTypeList",
                                  "XdndPosition",
                                  "XdndLeave",
                                  "XdndDrop",
                                  "XdndStatus",
                                  "XdndActionCopy",
                                  "XdndFinished",
                                  "text/uri-list",
                                  "text/plain;charset=UTF-8",
                                  "text/plain;charset=utf-8",
                                  "text/plain",
                                  "TEXT",
                                  "COMPOUND_TEXT",
                                  "UTF8_STRING",
                                  "image/bmp",
                                  "image/png",
                                  "INCR",
                                  "_NET_WM_NAME",
                                  "_NET_WM_ICON_NAME",
                                  "_NET_SUPPORTING_WM_CHECK",
                                  "_NET_WM_STATE",
                                  "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_FULLSCREEN_MONITORS",
                                  "_NET_WORKAREA",
                                  "_NET_WM_ICON",
                                  "_NET_ACTIVE_WINDOW",
                                  "_NET_WM_PID",
                                  "_NET_WM_WINDOW_TYPE",
                                  "_VELMOR_TIME"};

void sayNothing(const char*, ...) {}

// Only an X server whose windows no compositor stacks among its own: a Wayland session's
// Xwayland (told apart for certain once the display is open, see underXwayland) is known
// by its variable before any round trip.
bool coverWanted() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return !(wayland && *wayland);
}

void makeCover(Display* display) {
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(display, screen);
  cover = XCreateWindow(display, RootWindow(display, screen), 0, 0,
                        static_cast<unsigned>(DisplayWidth(display, screen)),
                        static_cast<unsigned>(DisplayHeight(display, screen)), 0, CopyFromParent,
                        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display, cover);
  XFlush(display);
}

}  // namespace

void openDisplayUnderCover() {
  if (fl_display) return;
  sayTheFirstXError();  // Xlib's own handler would end the saver at the first X error
  Display* display = XOpenDisplay(nullptr);
  if (!display) Fl::fatal("Can't open display: %s", XDisplayName(nullptr));
  endUnlessFirstOnTheScreen(display);  // a second saver shows nothing, not even the cover
  if (coverWanted()) makeCover(display);
  // FLTK's own opening sets the desktop's character set first; the cover needs none of it.
  std::setlocale(LC_CTYPE, "");
  // The saver reads key codes, never text, so the connection asks for the input method of a
  // server that none is named for (ahead of XMODIFIERS): Xlib opens none, and FLTK parses no
  // Compose table, reaches no input method server and makes no font set for one before the
  // dialog. FLTK says once that it has none.
  XSetLocaleModifiers("@im=velmor-none");
  Atom atoms[std::size(kAtoms)];
  XInternAtoms(display, const_cast<char**>(kAtoms), static_cast<int>(std::size(kAtoms)), False,
               atoms);
  const auto warning = Fl::warning;
  Fl::warning = sayNothing;
  fl_open_display(display);
  Fl::warning = warning;
  // An input context would take a dead key or the compose key for the start of a character
  // and keep it from the saver, which that key must end like any other: whatever input method
  // the connection has, FLTK filters no key without one.
  Fl::disable_im();
  if (cover && underXwayland()) liftCover();
}

// Unmapped, never destroyed. While the X server's own screen saver is on and a client (xss-lock)
// has given it a saver window, the server takes the root's first child for that window: it
// leaves it out of every XQueryTree and lets no window be made or raised above it. Started at
// that moment, the saver's first window, the cover, may be that child, with every window of
// ours under it. Destroyed, it would hand that place to the next of ours, the black window,
// which the dialog could then never rise above; unmapped, it keeps the place and shows nothing.
void liftCover() {
  if (!cover) return;
  XUnmapWindow(fl_display, cover);
  XFlush(fl_display);
  cover = 0;
}

}  // namespace velmor::x11
