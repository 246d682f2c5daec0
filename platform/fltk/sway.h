#pragma once
// sway gives a fullscreen Xwayland window one output only, and its X window manager ("wlroots
// wm") takes neither _NET_WM_FULLSCREEN_MONITORS nor a position as a hint for which one. Its own
// IPC can make a window fullscreen over the whole layout ("fullscreen enable global"), which is
// the saver's surface as RandR reports it.

class Fl_Window;

namespace velmor::fltk {

// Under sway (its IPC socket in SWAYSOCK) with more than one output: asks for the saver to be
// fullscreen over all of them, once sway has mapped it. Elsewhere nothing happens.
void spanEveryOutput(Fl_Window* saver);

}  // namespace velmor::fltk
