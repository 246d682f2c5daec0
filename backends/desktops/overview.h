#pragma once
// GNOME Shell's overview hides every application window while it is open, and the shell holds
// the keys meanwhile: a saver started then would count down unseen. The shell opens it at
// login, and on the Super key or the hot corner at any time.

#include <functional>

namespace velmor::desktops {

// Under GNOME Shell: closes the overview through the shell's own D-Bus property whenever it is
// open while the saver runs (now, and checked once a second from then on), and once it is closed
// calls `reactivate`, the last one given, to put the saver's windows in front with the keys
// again. Call it as each window is shown. Elsewhere nothing happens. Every call to the shell is
// asynchronous: a shell or bus that does not answer never holds up the saver's one thread.
void keepOverviewClosed(std::function<void()> reactivate);

}  // namespace velmor::desktops
