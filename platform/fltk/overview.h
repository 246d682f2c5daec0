#pragma once
// GNOME Shell's overview hides every application window while it is open, and its window
// manager takes no activation request meanwhile: a saver started then would count down unseen.
// The shell opens it at login and on the Super key.

#include <functional>

namespace velmor::fltk {

// Under GNOME Shell with the overview open: closes it through the shell's own D-Bus property and
// calls `then` (from the event loop) once it is closed, when activations are taken again. A
// later call before that replaces `then`: only the newest activation matters. Elsewhere, or when
// the overview is not open, nothing happens.
void leaveOverview(std::function<void()> then);

// Whether GNOME Shell shows its overview now (false where there is no GNOME Shell).
bool overviewShown();

}  // namespace velmor::fltk
