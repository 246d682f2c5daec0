// The colours the saver sets where the X resources name none: what FLTK's own reading of them
// sets, to the last entry of its colour map.

#include "backends/fltk/colours.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <array>

namespace velmor::fltk {
namespace {

std::array<Fl_Color, 256> colourMap() {
  std::array<Fl_Color, 256> map{};
  for (unsigned i = 0; i < map.size(); ++i) map[i] = Fl::get_color(i);
  return map;
}

// Colours far from every default, so that an entry left alone shows.
void paintOver() {
  Fl::background(0x20, 0xd0, 0x60);
  Fl::background2(0x10, 0x10, 0x40);
  Fl::foreground(0xf0, 0xe0, 0x00);
  Fl::set_color(FL_SELECTION_COLOR, 0xff, 0x80, 0x00);
}

TEST(DefaultColours, AreFltksForNoResourceEntryByEntry) {
  paintOver();
  takeDefaultColours();
  const auto ours = colourMap();

  // What Fl::get_system_colors() does with each resource missing: its defaults, in its order.
  paintOver();
  Fl::background2(0xff, 0xff, 0xff);
  Fl::foreground(0x00, 0x00, 0x00);
  Fl::background(0xc0, 0xc0, 0xc0);
  Fl::set_color(FL_SELECTION_COLOR, 0x00, 0x00, 0x80);
  const auto fltks = colourMap();

  for (unsigned i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], fltks[i]) << "entry " << i;
  unsigned char r, g, b;
  Fl::get_color(FL_BACKGROUND_COLOR, r, g, b);
  EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0xc0, 0xc0, 0xc0}));
}

}  // namespace
}  // namespace velmor::fltk
