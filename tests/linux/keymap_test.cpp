// FLTK's keys as the Windows key codes the forms are written against.

#include "backends/fltk/keymap.h"

#include <FL/Enumerations.H>
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

namespace velmor::fltk {
namespace {

struct Key {
  int fltk;
  int windows;
};

TEST(KeyMap, GivesEachKeyItsWindowsCode) {
  static constexpr std::array<Key, 38> kKeys{{
      {'a', 'A'},         {'z', 'Z'},         {'0', '0'},         {'9', '9'},
      {' ', ' '},         {FL_F + 1, 112},    {FL_F + 4, 115},    {FL_F + 12, 123},
      {FL_F + 24, 135},   {FL_KP + '0', 96},  {FL_KP + '9', 105}, {FL_Enter, 13},
      {FL_KP_Enter, 13},  {FL_Escape, 27},    {FL_Tab, 9},        {FL_BackSpace, 8},
      {FL_Shift_L, 16},   {FL_Shift_R, 16},   {FL_Control_L, 17}, {FL_Control_R, 17},
      {FL_Alt_L, 18},     {FL_Alt_R, 18},     {FL_Meta_L, 91},    {FL_Meta_R, 92},
      {FL_Menu, 93},      {FL_Pause, 19},     {FL_Caps_Lock, 20}, {FL_Page_Up, 33},
      {FL_Page_Down, 34}, {FL_End, 35},       {FL_Home, 36},      {FL_Left, 37},
      {FL_Up, 38},        {FL_Right, 39},     {FL_Down, 40},      {FL_Insert, 45},
      {FL_Delete, 46},    {FL_Num_Lock, 144},
  }};
  for (const Key& key : kKeys) {
    EXPECT_EQ(windowsKeyCode(key.fltk), key.windows) << "FLTK key " << key.fltk;
  }
}

// A key Windows has no code for is still a key (it ends the saver): 0, never another key's code.
TEST(KeyMap, GivesNoCodeToKeysWindowsDoesNotNumberAndNoneOutOfItsRanges) {
  for (int key : std::initializer_list<int>{'-', '[', 'A', FL_F, FL_F + 25, FL_KP + '+',
                                            FL_KP + '.', 0, 0xfe03}) {
    EXPECT_EQ(windowsKeyCode(key), 0) << "FLTK key " << key;
  }
  EXPECT_EQ(windowsKeyCode(FL_Print), 44);
  EXPECT_EQ(windowsKeyCode(FL_Scroll_Lock), 145);
}

}  // namespace
}  // namespace velmor::fltk
