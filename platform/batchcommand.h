#pragma once
// The command line that has the Windows command interpreter run a batch file, worked out without
// a system call so that every kind of folder and name can be checked on any machine.

#include <string>
#include <string_view>

namespace velmor {

struct BatchCommand {
  std::string program;           // the interpreter, by its full path
  std::string commandLine;       // the whole line, the interpreter's own quoted path first
  std::string workingDirectory;  // where the interpreter starts
  std::string refusal;           // not empty: the file cannot be started safely, and why
};

// `systemDirectory` is the folder that holds cmd.exe. `folder` is the batch file's folder as a
// full path, on a drive ("C:\Program Files\Velmor", "C:\") or on a share ("\\server\share\dir"),
// with or without a trailing separator; `file` is the batch file's name in it.
//
// On a drive the interpreter starts in the folder and is given the file's name only, so no
// character of the folder's name reaches its parsing. The interpreter refuses a share as its
// working directory (it would fall back to the Windows folder and look for the file there), so
// from a share it starts in the system folder and is given the file's full path. Inside the
// quotes every character is literal (`!` too, with delayed expansion off) except `%`, which the
// interpreter expands wherever it stands: a name that would have to carry one is refused.
BatchCommand batchCommand(std::string_view systemDirectory, std::string_view folder,
                          std::string_view file);

}  // namespace velmor
