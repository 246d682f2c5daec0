#pragma once
// The screen black in the first frame: before FLTK makes anything on its new display connection
// (its atoms, its visual, its windows, the forms' fonts and widgets), one plain black
// override-redirect window covers the whole X screen. It stays under the forms' windows until
// the saver's own window has been painted, and then goes.

namespace velmor::x11 {

// Opens FLTK's display connection (as fl_open_display() would) with the cover on it first,
// where the saver keeps its windows in front itself: not where the compositor manages them
// (Xwayland), which would stack an unmanaged window above the forms'. Call once, before any
// other use of the display.
void openDisplayUnderCover();

// The saver's window has been painted over the cover: the cover goes. Does nothing once gone.
void liftCover();

}  // namespace velmor::x11
