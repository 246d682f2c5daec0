#pragma once
// The desktop's monitors as the X server reports them, laid out for the saver.

#include "platform/monitors.h"

namespace velmor::x11 {

// Needs the display open. RandR's monitors where the server has them, else the screens FLTK
// knows (Xinerama), else the whole root window.
MonitorLayout desktopLayout();

}  // namespace velmor::x11
