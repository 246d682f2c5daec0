#include "services/linux/services.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "services/linux/eventlog.h"
#include "services/linux/launch.h"

namespace velmor::posix {

LinuxServices::LinuxServices(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argument_ += ' ';
    argument_ += argv[i];
  }
  // A path that fills the buffer may have been cut: the folder is then as unknown as when the
  // system cannot give it (a path longer than PATH_MAX).
  std::string self(PATH_MAX + 1, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size() || self.front() != '/') {
    const int error = n < 0 ? errno : ENAMETOOLONG;
    directoryUnknown_ =
        std::string("the saver's own folder is not known (") + std::strerror(error) + ")";
  } else {
    self.resize(static_cast<std::size_t>(n));
    directory_ = self.substr(0, self.find_last_of('/'));
  }
  reapChildrenAutomatically();
}

StartResult LinuxServices::startProgram(const std::string& commandLine, int /*showState*/) {
  // Never a path made from an empty folder: that would name a velmor.bat at the root.
  if (!directoryUnknown_.empty()) return {false, directoryUnknown_, kBatchFileName};
  // The forms name the batch file as the quoted program folder, a backslash and its name.
  std::string path = commandLine;
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
    path = path.substr(1, path.size() - 2);
  }
  const std::string prefix = directory_ + "\\";
  const std::string name = path.starts_with(prefix) ? path.substr(prefix.size()) : std::string();
  if (name.empty() || name.find('/') != std::string::npos) {
    return {false, "it is not a file in the program's folder", {}};
  }
  return startBatchFile(directory_ + "/" + name);
}

void LinuxServices::recordEvent(SaverEvent event, const std::string& text) {
  const bool known = directoryUnknown_.empty();
  reportEvent(event, text,
              known ? fileBehind(directory_ + "/" + kBatchFileName).file : kBatchFileName);
}

}  // namespace velmor::posix
