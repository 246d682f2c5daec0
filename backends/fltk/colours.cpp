#include "backends/fltk/colours.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

namespace velmor::fltk {

namespace {

// Fl::background(0xc0, 0xc0, 0xc0)'s ramp from black to white: each step i of the 23 is
// (i / 23) raised to the power that makes step 17 (FL_GRAY) #c0c0c0, times 255, rounded.
constexpr unsigned char kGreyRamp[FL_NUM_GRAY] = {
    0x00, 0x0d, 0x1a, 0x26, 0x31, 0x3d, 0x48, 0x53, 0x5f, 0x6a, 0x75, 0x80,
    0x8a, 0x95, 0xa0, 0xab, 0xb5, 0xc0, 0xcb, 0xd5, 0xe0, 0xea, 0xf5, 0xff};

}  // namespace

void takeDefaultColours() {
  // In Fl::get_system_colors()'s order: the text background first, as it may change the text.
  Fl::background2(0xff, 0xff, 0xff);
  Fl::foreground(0x00, 0x00, 0x00);
  for (int i = 0; i < FL_NUM_GRAY; ++i) {
    Fl::set_color(fl_gray_ramp(i), kGreyRamp[i], kGreyRamp[i], kGreyRamp[i]);
  }
  Fl::set_color(FL_SELECTION_COLOR, 0x00, 0x00, 0x80);
}

void takeSystemColours() {
  // The names Fl::get_system_colors() looks up: the first window's class, else "fltk".
  const Fl_Window* first = Fl::first_window();
  const char* program = first && first->xclass() ? first->xclass() : "fltk";
  if (XGetDefault(fl_display, "Text", "background") ||
      XGetDefault(fl_display, program, "foreground") ||
      XGetDefault(fl_display, program, "background") ||
      XGetDefault(fl_display, "Text", "selectBackground")) {
    Fl::get_system_colors();
  } else {
    takeDefaultColours();
  }
}

}  // namespace velmor::fltk
