#pragma once
// Whether the saver's windows still stand in front, read from the root window's children.

#include <functional>
#include <vector>

namespace velmor::x11 {

using XWindow = unsigned long;  // X's Window, without the macros of X's headers

// What lies over ours. Managed: a window a window manager put there (once per request of its
// program's), or ours out of order; Unmanaged: an override-redirect window of another client,
// which may keep itself on top as we do. The worse of them counts.
enum class Cover { Nothing, Managed, Unmanaged };

// `children` bottom to top, as XQueryTree lists them; `stack` ours, top first. `above` tells
// what a window of another client above one of ours is: Nothing for one not viewable (windows
// made a moment ago lie above ours unmapped, which is harmless). One of ours out of order or
// missing is Managed; after `mostForeign` windows of other clients the rest are taken as
// Managed, so that a look never costs more round trips than that. Windows below ours are never
// asked about.
Cover covered(const std::vector<XWindow>& children, const std::vector<XWindow>& stack,
              const std::function<Cover(XWindow)>& above, unsigned mostForeign);

}  // namespace velmor::x11
