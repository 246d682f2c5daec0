#pragma once
// Standard input, output and error as a program of ours finds them, whatever started it: closed,
// a pipe nobody empties, a pipe nobody reads any more.

#include <string_view>

namespace velmor::stdio {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Call first in main, before
// any connection is made: a connection opened as descriptor 2 would receive whatever is written
// to standard error, into its protocol stream.
void openStandardDescriptors();

// A write to a pipe whose reader has gone fails with EPIPE instead of ending the program. What the
// program starts gets the default back (see launch.cpp).
void ignoreBrokenPipes();

// Writes `line` (ending in its line end) to standard error in one write that never waits: when it
// cannot be written at once (a full pipe, a busy socket, nobody reading) it is dropped.
void writeDiagnostic(std::string_view line);

}  // namespace velmor::stdio
