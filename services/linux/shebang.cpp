/*
 * Takes the interpreter out of a script's first bytes and words the failure when it is missing.
 */
#include "services/linux/shebang.h"

#include "services/linux/recordline.h"

namespace velmor::posix {

std::optional<std::string> shebangProgram(std::string_view head) {
  if (!head.starts_with("#!")) return std::nullopt;
  std::string_view line = head.substr(2);
  line = line.substr(0, line.find('\n'));
  const std::size_t start = line.find_first_not_of(" \t");
  // Empty means "#!" with no program after it, while nullopt means no "#!" at all.
  if (start == std::string_view::npos) return std::string();
  line.remove_prefix(start);
  // A carriage return does not end the name: "#!/bin/sh\r\n" gives "/bin/sh\r", which
  // missingInterpreter looks for.
  return std::string(line.substr(0, line.find_first_of(" \t")));
}

std::string missingInterpreter(std::string_view program) {
  if (program.empty()) return "its #! line names no program to run it with";
  if (program.ends_with('\r')) {
    program.remove_suffix(1);
    return "its #! line names " + escapeControls(program) +
           " followed by a carriage return, which is missing (save the file with Unix line ends)";
  }
  return "its #! line names " + escapeControls(program) + ", which is missing";
}

}  // namespace velmor::posix
