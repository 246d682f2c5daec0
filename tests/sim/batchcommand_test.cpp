#include "platform/batchcommand.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

constexpr char kSystem[] = R"(C:\Windows\system32)";
// /d skips the AutoRun commands, /v:off keeps the !x! of a name literal and /c ends the
// interpreter after the command. The blank at the end belongs to the expected text.
constexpr char kCmd[] = R"("C:\Windows\system32\cmd.exe" /d /v:off /c )";

TEST(BatchCommand, DriveFoldersRunTheNameInPlaceAndSharesTheFullPath) {
  const struct {
    const char* folder;
    const char* file;
    std::string commandLine;
    const char* workingDirectory;
  } cases[] = {
      {R"(C:\Program Files\Velmor)", "velmor.bat", std::string(kCmd) + R"("".\velmor.bat"")",
       R"(C:\Program Files\Velmor)"},
      {R"(C:\Program Files\Velmor\)", "velmor.bat", std::string(kCmd) + R"("".\velmor.bat"")",
       R"(C:\Program Files\Velmor)"},
      {R"(C:\)", "velmor.bat", std::string(kCmd) + R"("".\velmor.bat"")", R"(C:\)"},
      {"d:", "velmor.bat", std::string(kCmd) + R"("".\velmor.bat"")", R"(d:\)"},
      // The last letters of the alphabet are drives too, in either case.
      {R"(z:\Velmor)", "velmor.bat", std::string(kCmd) + R"("".\velmor.bat"")", R"(z:\Velmor)"},
      {R"(Z:\)", "velmor.bat", std::string(kCmd) + R"("".\velmor.bat"")", R"(Z:\)"},
      // Nothing of a drive folder's name reaches the interpreter, so any name works.
      {R"(C:\Vel & mor ^ 100% (x86) !x!)", "velmor.bat", std::string(kCmd) + R"("".\velmor.bat"")",
       R"(C:\Vel & mor ^ 100% (x86) !x!)"},
      {R"(C:\Velmor)", "shut & down ^ now!.bat",
       std::string(kCmd) + R"("".\shut & down ^ now!.bat"")", R"(C:\Velmor)"},
      {R"(\\server\share\Velmor)", "velmor.bat",
       std::string(kCmd) + R"(""\\server\share\Velmor\velmor.bat"")", kSystem},
      {R"(\\server\share\Velmor\)", "velmor.bat",
       std::string(kCmd) + R"(""\\server\share\Velmor\velmor.bat"")", kSystem},
      {R"(\\server\share)", "velmor.bat", std::string(kCmd) + R"(""\\server\share\velmor.bat"")",
       kSystem},
      {R"(\\server\Saver Share\A & B ^ (x86) !x!)", "velmor.bat",
       std::string(kCmd) + R"(""\\server\Saver Share\A & B ^ (x86) !x!\velmor.bat"")", kSystem},
  };
  for (const auto& c : cases) {
    const BatchCommand command = batchCommand(kSystem, c.folder, c.file);
    EXPECT_EQ(command.refusal, "") << c.folder;
    EXPECT_EQ(command.program, R"(C:\Windows\system32\cmd.exe)") << c.folder;
    EXPECT_EQ(command.commandLine, c.commandLine) << c.folder;
    EXPECT_EQ(command.workingDirectory, c.workingDirectory) << c.folder;
  }
}

TEST(BatchCommand, APercentThatWouldReachTheInterpreterIsRefused) {
  const struct {
    const char* folder;
    const char* file;
    const char* refusal;
  } cases[] = {
      {R"(\\server\share\100%)", "velmor.bat",
       "its path on the network share holds a %, which cmd.exe would expand"},
      {R"(\\server\%USERNAME%)", "velmor.bat",
       "its path on the network share holds a %, which cmd.exe would expand"},
      {R"(C:\Velmor)", "100%.bat", "its name holds a %, which cmd.exe would expand"},
      {R"(\\server\share)", "a\"b.bat", "the file name is not valid"},
      {R"(C:\Velmor)", R"(..\velmor.bat)", "the file name is not valid"},
      {R"(C:\Velmor)", "", "the file name is not valid"},
      {R"(Velmor)", "velmor.bat", "its folder is neither on a drive nor on a network share"},
      {R"(\Velmor)", "velmor.bat", "its folder is neither on a drive nor on a network share"},
      {R"({:\Velmor)", "velmor.bat", "its folder is neither on a drive nor on a network share"},
      {"", "velmor.bat", "its folder is neither on a drive nor on a network share"},
  };
  for (const auto& c : cases) {
    const BatchCommand command = batchCommand(kSystem, c.folder, c.file);
    EXPECT_EQ(command.refusal, c.refusal) << c.folder << " " << c.file;
    EXPECT_EQ(command.commandLine, "") << c.folder << " " << c.file;
  }
}

// The system folder ends in a backslash here, and the joined path must still hold just one before
// cmd.exe.
TEST(BatchCommand, TheInterpreterComesFromTheSystemFolderAsGiven) {
  const BatchCommand command = batchCommand(R"(D:\WINNT\System32\)", R"(C:\Velmor)", "velmor.bat");
  EXPECT_EQ(command.program, R"(D:\WINNT\System32\cmd.exe)");
  EXPECT_EQ(command.commandLine, R"("D:\WINNT\System32\cmd.exe" /d /v:off /c "".\velmor.bat"")");
}

}  // namespace
}  // namespace velmor
