#pragma once
// The saver's record for the admin on Linux: one line on standard error per event, which a
// desktop session writes to its journal or session log.

#include <string>

#include "platform/platform.h"

namespace velmor::fltk {

// Writes "velmor: event <id>: <text>" as one line. A closed or full standard error loses the line
// and nothing else.
void reportEvent(SaverEvent event, const std::string& text);

}  // namespace velmor::fltk
