#pragma once
// Whether the saver's windows still stand in front, read from the root window's children.

#include <functional>
#include <vector>

namespace velmor::x11 {

using XWindow = unsigned long;  // X's Window, without the macros of X's headers

// `children` bottom to top, as XQueryTree lists them; `stack` ours, top first. True when ours are
// out of order, one is missing, or a window of another client for which `viewable` holds lies
// above one of ours. Windows made a moment ago lie above ours unmapped, which is harmless; after
// `mostForeign` of them the rest are taken as covering, so that a look never costs more round
// trips than that.
bool covered(const std::vector<XWindow>& children, const std::vector<XWindow>& stack,
             const std::function<bool(XWindow)>& viewable, unsigned mostForeign);

}  // namespace velmor::x11
