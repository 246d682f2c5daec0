// The Linux saver's words for the admin, worked out without a system call: the standard-error
// line's escapes and what a batch file's #! line names.
#include <gtest/gtest.h>

#include <string>

#include "services/linux/recordline.h"
#include "services/linux/shebang.h"

namespace velmor::posix {
namespace {

TEST(RecordLine, ControlCharactersAndTheBackslashAreEscapedAndNothingElse) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string line;
  } cases[] = {
      {"Could not start /opt/Velmor/velmor.bat: No such file or directory",
       "Could not start /opt/Velmor/velmor.bat: No such file or directory"},
      // A second line that would read as a record of its own stays on the first.
      {"Could not start /tmp/x\nvelmor: event 2: STOP/velmor.bat: gone",
       "Could not start /tmp/x\\nvelmor: event 2: STOP/velmor.bat: gone"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"nul \0 bell \a esc \x1b del \x7f unit \x1f"s,
       "nul \\x00 bell \\x07 esc \\x1b del \\x7f unit \\x1f"},
      // Letters beyond ASCII and blanks are the path's own.
      {"/srv/Velmor T\xc3\xa9st \xe5\xb1\x8f/a b", "/srv/Velmor T\xc3\xa9st \xe5\xb1\x8f/a b"},
      // A backslash is escaped too: a folder named with one and a tab never read the same.
      {"/srv/Vel\\tmor/velmor.bat", "/srv/Vel\\\\tmor/velmor.bat"},
      {"/srv/Vel\tmor/velmor.bat", "/srv/Vel\\tmor/velmor.bat"},
      {"a\\b\\\\c\\", "a\\\\b\\\\\\\\c\\\\"},
      {"\\n\n", "\\\\n\\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControls(c.text), c.line) << c.line;
}

TEST(Shebang, TheProgramIsReadAsTheKernelReadsIt) {
  const struct {
    const char* head;
    std::optional<std::string> program;
  } cases[] = {
      {"#!/bin/sh\necho x\n", "/bin/sh"},
      {"#! /bin/sh -e\n", "/bin/sh"},
      {"#!\t/usr/bin/env python3\n", "/usr/bin/env"},
      {"#!/bin/sh", "/bin/sh"},  // no line end within what is read
      // A Windows line end: the carriage return is the last letter of the program's name.
      {"#!/bin/sh\r\necho x\r\n", "/bin/sh\r"},
      {"#!/usr/bin/env bash\r\n", "/usr/bin/env"},
      {"#!\n", ""},
      {"#!   \n", ""},
      {"echo started\n", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {" #!/bin/sh\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shebangProgram(c.head), c.program) << c.head;
}

TEST(Shebang, AMissingInterpreterIsNamedWithACarriageReturnSaidInWords) {
  EXPECT_EQ(missingInterpreter("/usr/bin/nonesuch"),
            "its #! line names /usr/bin/nonesuch, which is missing");
  EXPECT_EQ(missingInterpreter("/bin/sh\r"),
            "its #! line names /bin/sh followed by a carriage return, which is missing (save the "
            "file with Unix line ends)");
  // Any other control character in the name is escaped: the reason stays one line.
  EXPECT_EQ(missingInterpreter("/bin/s\nh"), "its #! line names /bin/s\\nh, which is missing");
}

}  // namespace
}  // namespace velmor::posix
