#pragma once
// sway gives a fullscreen Xwayland window one output only, and its X window manager ("wlroots
// wm") takes neither _NET_WM_FULLSCREEN_MONITORS nor a position as a hint for which one; an
// activation request only marks a window urgent. Its own IPC (the socket in SWAYSOCK, which sway
// gives the programs it starts) does both: "fullscreen enable global" covers the whole layout,
// the saver's surface as RandR reports it, and "focus" hands a window the keys, so that sway
// itself gives them back to the saver when the dialog goes.

class Fl_Window;

namespace velmor::desktops {

// Whether the window manager is sway's and its IPC socket is known.
bool underSway();

// Each queues one command for the window, sent in order once sway has mapped it (retried for a
// few seconds until sway finds the window). Nothing happens unless underSway().
void spanEveryOutput(Fl_Window* saver);  // only with more than one output
void focusThroughSway(Fl_Window* window);

}  // namespace velmor::desktops
