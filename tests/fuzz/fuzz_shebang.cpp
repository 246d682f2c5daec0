// Any bytes as the head of the admin's batch file: the #! line's program is read without a crash
// or a read past the bytes, it is a word of the first line, and why it is missing is one line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "services/linux/shebang.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> program = velmor::posix::shebangProgram(head);
  if (program.has_value() != head.starts_with("#!")) std::abort();
  if (!program) return 0;
  // The word after "#!" and any blanks and tabs, ended by a blank, a tab or the line's end.
  std::string_view line = head.substr(2);
  line = line.substr(0, line.find('\n'));
  const std::size_t start = line.find_first_not_of(" \t");
  if (program->empty() != (start == line.npos)) std::abort();
  if (!program->empty()) {
    const std::string_view rest = line.substr(start);
    if (!rest.starts_with(*program)) std::abort();
    if (rest.size() > program->size() && rest[program->size()] != ' ' &&
        rest[program->size()] != '\t') {
      std::abort();
    }
  }
  // The reason stands on one line of the screen and of standard error.
  for (const char c : velmor::posix::missingInterpreter(*program)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) std::abort();
  }
  return 0;
}
