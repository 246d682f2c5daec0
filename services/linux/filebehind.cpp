#include "services/linux/filebehind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace velmor::posix {

namespace {

constexpr int kMostLinks = 40;  // as the kernel follows at most: a loop ends here

}  // namespace

std::string fileBehind(std::string path) {
  for (int hops = 0; hops < kMostLinks; ++hops) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) break;
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : path.substr(0, path.find_last_of('/') + 1) + target;
  }
  return path;
}

}  // namespace velmor::posix
