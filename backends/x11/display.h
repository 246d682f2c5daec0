#pragma once
// The saver lives as long as its X display: when the user logs out, the display manager
// restarts or the server crashes, the saver goes with it.

namespace velmor::x11 {

// From now on, losing the connection to the X server ends the process at once: no timer of the
// forms runs again, so nothing is started after the screen has gone. What the saver started
// before runs on, in its own process group. Call once the display is open; it takes the place of
// FLTK's own handler, which leaves through exit() and so through every library's exit handlers.
void endWithTheDisplay();

}  // namespace velmor::x11
