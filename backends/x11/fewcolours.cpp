#include "backends/x11/fewcolours.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xft/Xft.h>

namespace velmor::x11 {

namespace {
constexpr int kFewColoursDepth = 8;
}  // namespace

void drawTextByCoreOnFewColours() {
  if (!fl_visual || fl_visual->depth > kFewColoursDepth) return;
  FcPattern* defaults = FcPatternCreate();
  if (!defaults) return;
  FcPatternAddBool(defaults, XFT_RENDER, FcFalse);
  XftDefaultSubstitute(fl_display, fl_screen, defaults);  // the rest from the desktop's settings
  XftDefaultSet(fl_display, defaults);                    // Xft keeps it
}

}  // namespace velmor::x11
