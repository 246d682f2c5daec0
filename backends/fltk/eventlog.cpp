/*
 * Prints a saver event to standard error, numbered by its enum value.
 */
#include "backends/fltk/eventlog.h"

#include <cstdio>

namespace velmor::fltk {

void reportEvent(SaverEvent event, const std::string& text) {
  std::fprintf(stderr, "velmor: event %d: %s\n", static_cast<int>(event), text.c_str());
}

}  // namespace velmor::fltk
