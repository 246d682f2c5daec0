#pragma once
// FLTK's own warnings and errors (an X error, a font it cannot load), which it prints to
// standard error with stdio: through the saver's writer instead, which never waits for a full pipe.

namespace velmor::fltk {

// Call once at start-up, before the display is opened.
void sendToolkitMessagesWithoutWaiting();

}  // namespace velmor::fltk
