#pragma once
// Where a path leads: an installed saver's velmor.bat is a link to the machine's own file in /etc.

#include <string>

namespace velmor::posix {

// The file a path leads to: links followed as far as they go, also to a file that is not there,
// so that a message names the file the admin has to write.
std::string fileBehind(std::string path);

}  // namespace velmor::posix
