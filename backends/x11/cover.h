#pragma once
// The screen black in the first frame: before FLTK makes anything on its new display connection
// (its atoms, its visual, its windows, the forms' fonts and widgets), one plain black
// override-redirect window covers the whole X screen. It is lifted as soon as the saver's own
// window is mapped over it: that window's background is black too, so the server paints it
// black at once, and nothing waits for a paint or an exposure that a session can hold back.

namespace velmor::x11 {

// Opens FLTK's display connection (as fl_open_display() would) with the cover on it first,
// where the saver keeps its windows in front itself: not where the compositor manages them
// (Xwayland), which would stack an unmanaged window above the forms'. Call once, before any
// other use of the display.
void openDisplayUnderCover();

// The saver's window has been mapped over the cover: the cover goes. Does nothing once gone.
void liftCover();

}  // namespace velmor::x11
