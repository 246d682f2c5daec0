/*
 * Translates an FLTK key number in two stages: letters, digits, F keys and keypad digits go by
 * offset within their range, and the remaining keys go through a switch. Left and right Shift,
 * Control and Alt share one code, while the two Meta keys keep separate ones.
 */
#include "backends/fltk/keymap.h"

#include <FL/Enumerations.H>

namespace velmor::fltk {

int windowsKeyCode(int key) {
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  if ((key >= '0' && key <= '9') || key == ' ') return key;
  if (key > FL_F && key <= FL_F + 24) return 111 + (key - FL_F);  // F1 is 112
  // Keypad 7 becomes 96 + 7 = 103, which keeps it apart from the 7 of the top row, returned as 55.
  if (key >= FL_KP + '0' && key <= FL_KP + '9') return 96 + (key - FL_KP - '0');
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
    case FL_Meta_L:
      return 91;
    case FL_Meta_R:
      return 92;
    case FL_Menu:
      return 93;
    case FL_Pause:
      return 19;
    case FL_Caps_Lock:
      return 20;
    case FL_Page_Up:
      return 33;
    case FL_Page_Down:
      return 34;
    case FL_End:
      return 35;
    case FL_Home:
      return 36;
    case FL_Left:
      return 37;
    case FL_Up:
      return 38;
    case FL_Right:
      return 39;
    case FL_Down:
      return 40;
    case FL_Print:
      return 44;
    case FL_Insert:
      return 45;
    case FL_Delete:
      return 46;
    case FL_Num_Lock:
      return 144;
    case FL_Scroll_Lock:
      return 145;
    default:
      return 0;
  }
}

}  // namespace velmor::fltk
