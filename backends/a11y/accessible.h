#pragma once
// Screen readers on Linux: FLTK 1.3 tells AT-SPI nothing, so the saver serves its windows and
// controls itself, through modules/velmor-atk.so beside it (see accessible_tree.h). Loaded once the
// first frames are up and only where an accessibility bus is there; elsewhere nothing is loaded and
// every call below returns at once.

#include "platform/platform.h"

union _XEvent;

namespace velmor::fltk {
class FltkBackend;
}

namespace velmor::a11y {

// Once the windows shown are on the screen: looks for an accessibility bus and, where there is
// one, serves the host's windows from then on, telling the readers whenever a window shows, hides
// or comes to the front and whenever a text changes (as each handler ends).
void serveSoon(fltk::FltkBackend& backend);

// An event was recorded for the admin: the readers are told what happened.
void recorded(SaverEvent event);

// An X event before FLTK sees it: keys go to the readers' key listeners first. True when a
// reader took the key, which then does nothing else.
bool xEvent(const _XEvent& event);

}  // namespace velmor::a11y
