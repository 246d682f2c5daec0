#pragma once
// The desktop's monitors as Windows reports them, laid out for the saver.

#include "platform/monitors.h"

namespace velmor::win32 {

// The virtual screen (every monitor) and the primary monitor, with the primary's own DPI where
// the system tells it.
MonitorLayout desktopLayout();

}  // namespace velmor::win32
