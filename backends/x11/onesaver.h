#pragma once
// One saver per display. Two savers on one X screen stand in each other's way: one holds the
// keyboard while the other stands in front, and each runs its own countdown. The first of ours
// on a screen owns the selection _VELMOR_SAVER_S<n> (n the screen's number) as ICCCM's managers
// own theirs, for as long as its connection lasts; a saver that finds it owned ends at once.

#include <X11/Xlib.h>

namespace velmor::x11 {

// Owns the screen's selection for this saver, or, when another saver of ours owns it, says so
// in one line on standard error and ends the process (nothing of the saver's is shown or
// started yet). Call on a display just opened, before anything is mapped on it: a few round
// trips, the server held for one of them, so that of two savers started together exactly one
// goes on.
void endUnlessFirstOnTheScreen(Display* display);

// A request to convert the screen's selection, which stands for the saver and holds no data: it
// is refused (true). False for every other event.
bool refusedSelectionRequest(Display* display, const XEvent& event);

}  // namespace velmor::x11
