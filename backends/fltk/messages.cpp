/*
 * Replaces FLTK's three message hooks with functions that format into a fixed buffer and pass the
 * text to the saver's diagnostic writer. Warnings and errors return to FLTK; a fatal message ends
 * the process.
 */
#include "backends/fltk/messages.h"

#include <FL/Fl.H>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "services/linux/standard_streams.h"

namespace velmor::fltk {

namespace {

void write(const char* format, std::va_list args) {
  char text[512];
  // Text beyond 511 characters is cut, still terminated.
  std::vsnprintf(text, sizeof text, format, args);
  stdio::writeDiagnostic(std::string("velmor: ") + text + "\n");
}

void warning(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  write(format, args);
  va_end(args);
}

[[noreturn]] void fatal(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  write(format, args);
  va_end(args);
  std::_Exit(1);
}

}  // namespace

void sendToolkitMessagesWithoutWaiting() {
  Fl::warning = warning;
  Fl::error = warning;  // FLTK's own error goes on, too
  Fl::fatal = fatal;
}

}  // namespace velmor::fltk
