/*
 * Builds the cmd.exe command line for a batch file by string work alone, or gives a reason for
 * refusing it. The file name is checked first, then the form of the folder picks the target and
 * the working directory, and last the target is searched for characters the quoting cannot hold. A
 * refusal leaves the other fields empty, so refusal has to be looked at before they are used.
 */
#include "platform/batchcommand.h"

namespace velmor {

namespace {

bool isDriveFolder(std::string_view folder) {
  const bool letter = folder.size() >= 2 && ((folder[0] >= 'A' && folder[0] <= 'Z') ||
                                             (folder[0] >= 'a' && folder[0] <= 'z'));
  return letter && folder[1] == ':' && (folder.size() == 2 || folder[2] == '\\');
}

bool isShareFolder(std::string_view folder) {
  return folder.size() > 2 && folder[0] == '\\' && folder[1] == '\\';
}

// Without trailing separators, except that a drive root keeps its own: "C:\".
std::string withoutTrailingSeparator(std::string_view folder) {
  while (!folder.empty() && folder.back() == '\\') folder.remove_suffix(1);
  std::string result(folder);
  // A bare "C:" means the current folder of that drive, not its root, so "C:" and "C:\" both come
  // out as "C:\".
  if (result.size() == 2 && result[1] == ':') result += '\\';
  return result;
}

std::string joined(const std::string& folder, std::string_view file) {
  return folder.back() == '\\' ? folder + std::string(file) : folder + '\\' + std::string(file);
}

BatchCommand refused(std::string reason) {
  return {{}, {}, {}, std::move(reason)};
}

}  // namespace

BatchCommand batchCommand(std::string_view systemDirectory, std::string_view folder,
                          std::string_view file) {
  if (file.empty() || file.find_first_of("\\\"") != std::string_view::npos) {
    return refused("the file name is not valid");
  }
  const std::string program = joined(withoutTrailingSeparator(systemDirectory), "cmd.exe");
  // /d skips AutoRun commands; /v:off keeps ! literal. The outer pair of quotes after /c is the
  // one the interpreter strips, so the inner pair stays around the path.
  const std::string prefix = '"' + program + "\" /d /v:off /c \"\"";
  std::string target;
  std::string workingDirectory;
  if (isDriveFolder(folder)) {
    target = ".\\" + std::string(file);
    workingDirectory = withoutTrailingSeparator(folder);
  } else if (isShareFolder(folder)) {
    target = joined(withoutTrailingSeparator(folder), file);
    workingDirectory = withoutTrailingSeparator(systemDirectory);
  } else {
    return refused("its folder is neither on a drive nor on a network share");
  }
  if (target.find('"') != std::string::npos) return refused("its path holds a quote");
  // On a drive the target holds the file name only, so the folder "C:\100%" passes while
  // "\\server\100%" is refused.
  if (target.find('%') != std::string::npos) {
    return refused(isDriveFolder(folder)
                       ? "its name holds a %, which cmd.exe would expand"
                       : "its path on the network share holds a %, which cmd.exe would expand");
  }
  // For run.bat on a drive the line ends in /c "".\run.bat"", the last two quotes closing the
  // inner and the outer pair.
  return {program, prefix + target + "\"\"", workingDirectory, {}};
}

}  // namespace velmor
