#include "services/linux/services.h"

#include <unistd.h>

#include "services/linux/eventlog.h"
#include "services/linux/launch.h"

namespace velmor::posix {

LinuxServices::LinuxServices(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (i > 1) argument_ += ' ';
    argument_ += argv[i];
  }
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  self.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  directory_ = self.substr(0, self.find_last_of('/'));
  reapChildrenAutomatically();
}

StartResult LinuxServices::startProgram(const std::string& commandLine, int /*showState*/) {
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
  reportEvent(event, text, fileBehind(directory_ + "/velmor.bat"));
  if (recorded_) recorded_(event);
}

}  // namespace velmor::posix
