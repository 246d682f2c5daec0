#pragma once
// Where a path leads: an installed saver's velmor.bat is a link to the machine's own file in /etc.

#include <string>

namespace velmor::posix {

struct FileBehind {
  std::string file;    // where the links lead, as far as they could be followed
  std::string reason;  // not empty: a link on the way could not be read, and why
};

// The file a path leads to: links followed as far as they go, also to a file that is not there,
// so that a message names the file the admin has to write.
FileBehind fileBehind(std::string path);

}  // namespace velmor::posix
