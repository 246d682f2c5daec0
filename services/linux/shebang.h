#pragma once
// What a batch file's #! line says, read as the kernel reads it, so that the saver can tell the
// admin why a file that is there still does not start.

#include <optional>
#include <string>
#include <string_view>

namespace velmor::posix {

// The first bytes the kernel reads of a script; its #! line is cut there.
inline constexpr std::size_t kShebangBytes = 256;

// The program a file's first line "#!PROGRAM [ARGUMENT]" names, blanks and tabs before it
// skipped; nothing when the file does not start with "#!". The kernel ends the program at a
// blank, a tab or the line end only: a carriage return before the line end (a Windows line end)
// is part of the program's name.
std::optional<std::string> shebangProgram(std::string_view head);

// Why such a file did not start when the system found no `program` to run it with, in a few
// words: the program named, a carriage return at its end said in words.
std::string missingInterpreter(std::string_view program);

}  // namespace velmor::posix
