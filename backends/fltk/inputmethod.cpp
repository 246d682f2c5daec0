// The saver reads key codes, never text, so FLTK gets no input method: the program is linked
// with `--wrap=XOpenIM`, which sends FLTK's call here. An input method would cost every start
// the parsing of the locale's Compose table (or round trips to an input method server) and a
// font set before the first window, and would swallow a dead key or the compose key, which
// must end the saver like any other key. Without one FLTK reads the keys with XLookupString.

#include <X11/Xlib.h>
#include <X11/Xresource.h>

extern "C" XIM __wrap_XOpenIM(Display*, XrmDatabase, char*, char*) {
  return nullptr;
}
