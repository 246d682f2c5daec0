#pragma once
// sway gives a fullscreen Xwayland window one output only, and its X window manager ("wlroots
// wm") takes neither _NET_WM_FULLSCREEN_MONITORS nor a position as a hint for which one; an
// activation request only marks a window urgent. Its own IPC (the socket in SWAYSOCK, which sway
// gives the programs it starts) does both: "fullscreen enable global" covers the whole layout,
// the saver's surface as RandR reports it, and "focus" hands a window the keys, so that sway
// itself gives them back to the saver when the dialog goes.

#include <X11/Xlib.h>

class Fl_Window;

namespace velmor::fltk {

// Whether the window manager is sway's and its IPC socket is known.
bool underSway();

// Each queues one command for the window, sent in order once sway has mapped it (retried for a
// few seconds until sway finds the window). Nothing happens unless underSway().
void spanEveryOutput(Fl_Window* saver);  // only with more than one output
void focusThroughSway(Fl_Window* window);
// As the saver ends: sway hands the keys back to the X window `before` (the one that had them
// when the saver started), which it does not by itself once a fullscreen window of all outputs
// goes. Sent at once, not waited for; sway reads it after the saver is gone.
void focusBackThroughSway(::Window saver, ::Window before);

}  // namespace velmor::fltk
