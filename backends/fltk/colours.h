#pragma once

namespace velmor::fltk {

// The colours FLTK's widgets are drawn in, taken from the X resources as Fl::get_system_colors()
// takes them (`*background`, `*foreground`, `Text.background`, `Text.selectBackground`). Where
// none of them is set, the same colours are set without that call: FLTK makes its grey ramp from
// the background with log() and pow(), whose code and tables in the maths library (about 250
// KiB) every start would otherwise read in for the default grey alone. Needs the display open.
void takeSystemColours();

// What Fl::get_system_colors() sets when no resource names a colour: white text backgrounds,
// black text, the grey ramp FLTK makes for a background of #c0c0c0, and a navy selection.
void takeDefaultColours();

}  // namespace velmor::fltk
