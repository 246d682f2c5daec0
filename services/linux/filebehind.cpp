#include "services/linux/filebehind.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace velmor::posix {

namespace {

constexpr int kMostLinks = 40;  // as the kernel follows at most: a loop ends here

}  // namespace

// One readlink a hop, which alone tells a link from a file that is none (EINVAL) or not there
// (ENOENT): nothing is asked before it that the link could be removed or replaced after.
FileBehind fileBehind(std::string path) {
  for (int hops = 0; hops < kMostLinks; ++hops) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 && errno != EINVAL && errno != ENOENT) return {path, std::strerror(errno)};
    if (n <= 0) break;  // no link, or nothing there: this is the file
    // A target that fills the buffer may have been cut.
    if (static_cast<std::size_t>(n) >= target.size()) return {path, std::strerror(ENAMETOOLONG)};
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : path.substr(0, path.find_last_of('/') + 1) + target;
  }
  return {path, {}};
}

}  // namespace velmor::posix
