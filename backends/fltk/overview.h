#pragma once
// GNOME Shell's overview hides every application window while it is open, and its window
// manager takes no activation request meanwhile: a saver started then would count down unseen.
// The shell opens it at login, and on the Super key or the hot corner at any time.

#include <functional>

namespace velmor::fltk {

// Under GNOME Shell: closes the overview through the shell's own D-Bus property whenever it is
// open while the saver runs (now, and checked once a second from then on), and once it is closed
// calls every `activate` given so far, in order, when activations are taken again. Give one for
// each window as it is shown. Elsewhere nothing happens.
void keepOverviewClosed(std::function<void()> activate);

}  // namespace velmor::fltk
