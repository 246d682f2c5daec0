#pragma once
// The saver lives as long as its X display: when the user logs out, the display manager
// restarts or the server crashes, the saver goes with it.

namespace velmor::x11 {

// From now on, losing the connection to the X server ends the process at once: no timer of the
// forms runs again, so nothing is started after the screen has gone. What the saver started
// before runs on, in its own process group. Call once the display is open; it takes the place of
// FLTK's own handler, which leaves through exit() and so through every library's exit handlers.
void endWithTheDisplay();

// From now on, an X error (a request about a window destroyed meanwhile, say) is said once on
// standard error, the first one, and then no more; none ends the saver. It takes the place of
// FLTK's own handler, which writes a line for every error. Call once the display is open: FLTK
// installs its handler as it opens it, and puts back the one before whenever it catches errors
// of its own for a moment.
void sayTheFirstXError();

}  // namespace velmor::x11
