// FLTK's fonts (Xft, and through it fontconfig, FreeType and theirs), its cursors, its clipboard
// watch and its Xinerama screens are loaded on FLTK's first call into them, not by the loader
// before main: every library mapped before main delays the black first frame (see
// backends/x11/cover.h), and FLTK calls none of these before the display is open and the cover
// is up. Each function here stands in for the library's own and calls it, found once by name.
// The package names these libraries itself, since the binary's imports no longer do.

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xft/Xft.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xinerama.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kXft[] = "libXft.so.2";
constexpr char kFontconfig[] = "libfontconfig.so.1";
constexpr char kXcursor[] = "libXcursor.so.1";
constexpr char kXfixes[] = "libXfixes.so.3";
constexpr char kXinerama[] = "libXinerama.so.1";

[[noreturn]] void missing(const char* what) {
  // No FLTK message box: that would need the fonts.
  const char* lines[] = {"velmor: cannot load ", what, "\n"};
  for (const char* line : lines) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, std::strlen(line));
  }
  std::_Exit(1);
}

template <typename Function>
Function* entry(const char* library, const char* name) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) missing(library);
  void* found = dlsym(handle, name);
  if (!found) missing(name);
  return reinterpret_cast<Function*>(found);
}

}  // namespace

// One stand-in: the same declaration as the library's header gives, so that the compiler checks
// each against it.
#define VELMOR_LATE(library, result, name, parameters, arguments)   \
  result name parameters {                                          \
    static const auto real = entry<decltype(name)>(library, #name); \
    return real arguments;                                          \
  }

extern "C" {

VELMOR_LATE(kXft, XftDraw*, XftDrawCreate, (Display * a, Drawable b, Visual* c, Colormap d),
            (a, b, c, d))
VELMOR_LATE(kXft, void, XftDrawChange, (XftDraw * a, Drawable b), (a, b))
VELMOR_LATE(kXft, Bool, XftDrawSetClip, (XftDraw * a, Region b), (a, b))
VELMOR_LATE(kXft, void, XftDrawString32,
            (XftDraw * a, const XftColor* b, XftFont* c, int d, int e, const FcChar32* f, int g),
            (a, b, c, d, e, f, g))
VELMOR_LATE(kXft, void, XftTextExtents32,
            (Display * a, XftFont* b, const FcChar32* c, int d, XGlyphInfo* e), (a, b, c, d, e))
VELMOR_LATE(kXft, FcPattern*, XftFontMatch, (Display * a, int b, const FcPattern* c, FcResult* d),
            (a, b, c, d))
VELMOR_LATE(kXft, XftFont*, XftFontOpenPattern, (Display * a, FcPattern* b), (a, b))
VELMOR_LATE(kXft, XftFont*, XftFontOpenXlfd, (Display * a, int b, const char* c), (a, b, c))
VELMOR_LATE(kXft, void, XftDefaultSubstitute, (Display * a, int b, FcPattern* c), (a, b, c))
VELMOR_LATE(kXft, Bool, XftDefaultSet, (Display * a, FcPattern* b), (a, b))

VELMOR_LATE(kFontconfig, void, FcMatrixRotate, (FcMatrix * a, double b, double c), (a, b, c))
VELMOR_LATE(kFontconfig, FcBool, FcPatternAddBool, (FcPattern * a, const char* b, FcBool c),
            (a, b, c))
VELMOR_LATE(kFontconfig, FcBool, FcPatternAddDouble, (FcPattern * a, const char* b, double c),
            (a, b, c))
VELMOR_LATE(kFontconfig, FcBool, FcPatternAddInteger, (FcPattern * a, const char* b, int c),
            (a, b, c))
VELMOR_LATE(kFontconfig, FcBool, FcPatternAddMatrix,
            (FcPattern * a, const char* b, const FcMatrix* c), (a, b, c))
VELMOR_LATE(kFontconfig, FcBool, FcPatternAddString,
            (FcPattern * a, const char* b, const FcChar8* c), (a, b, c))
VELMOR_LATE(kFontconfig, FcPattern*, FcPatternCreate, (void), ())
VELMOR_LATE(kFontconfig, void, FcPatternDestroy, (FcPattern * a), (a))
VELMOR_LATE(kFontconfig, FcPattern*, FcPatternVapBuild, (FcPattern * a, va_list b), (a, b))
VELMOR_LATE(kFontconfig, int, FcUtf8ToUcs4, (const FcChar8* a, FcChar32* b, int c), (a, b, c))
VELMOR_LATE(kFontconfig, FcBool, FcUtf8Len, (const FcChar8* a, int b, int* c, int* d), (a, b, c, d))

VELMOR_LATE(kXcursor, XcursorImage*, XcursorImageCreate, (int a, int b), (a, b))
VELMOR_LATE(kXcursor, void, XcursorImageDestroy, (XcursorImage * a), (a))
VELMOR_LATE(kXcursor, Cursor, XcursorImageLoadCursor, (Display * a, const XcursorImage* b), (a, b))

VELMOR_LATE(kXfixes, Bool, XFixesQueryExtension, (Display * a, int* b, int* c), (a, b, c))
VELMOR_LATE(kXfixes, void, XFixesSelectSelectionInput,
            (Display * a, Window b, Atom c, unsigned long d), (a, b, c, d))

VELMOR_LATE(kXinerama, Bool, XineramaIsActive, (Display * a), (a))
VELMOR_LATE(kXinerama, XineramaScreenInfo*, XineramaQueryScreens, (Display * a, int* b), (a, b))

// Variadic, so not handed on: built from the same calls as Xft's own.
XftFont* XftFontOpen(Display* display, int screen, ...) {
  va_list properties;
  va_start(properties, screen);
  FcPattern* pattern = FcPatternVapBuild(nullptr, properties);
  va_end(properties);
  if (!pattern) return nullptr;
  FcResult result = FcResultMatch;
  FcPattern* match = XftFontMatch(display, screen, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return nullptr;
  XftFont* font = XftFontOpenPattern(display, match);
  if (!font) FcPatternDestroy(match);
  return font;
}

}  // extern "C"
