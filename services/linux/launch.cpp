#include "services/linux/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "services/linux/shebang.h"
#include "services/linux/standard_streams.h"

extern char** environ;

namespace velmor::posix {

void reapChildrenAutomatically() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  action.sa_flags = SA_NOCLDWAIT;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGCHLD, &action, nullptr) != 0) {
    stdio::writeDiagnostic(
        std::string("velmor: a batch file that ends will stay a zombie until the saver ends: ") +
        std::strerror(errno) + "\n");
  }
}

StartResult startBatchFile(const std::string& path) {
  const FileBehind behind = fileBehind(path);
  const std::string& file = behind.file;
  const auto failed = [&file](std::string reason) {
    return StartResult{false, std::move(reason), file};
  };
  if (!behind.reason.empty()) return failed(behind.reason);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return failed(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return failed("it is a folder, not a batch file");
  if (!S_ISREG(info.st_mode)) return failed("it is not a regular file");
  if (access(path.c_str(), X_OK) != 0) return failed("it is not executable (chmod +x)");
  // Without "#!" the kernel cannot run it and nothing would say so. Its interpreter needs to read
  // it, too.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return failed(errno == EACCES ? "it is not readable (chmod +r)" : std::strerror(errno));
  }
  char head[kShebangBytes] = {};
  const ssize_t got = read(fd, head, sizeof head);
  close(fd);
  const std::optional<std::string> interpreter =
      shebangProgram(std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0));
  if (!interpreter) return failed("it does not start with a #! line");

  const std::string folder = file.substr(0, file.find_last_of('/') + 1);
  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions)) {
    return failed(std::strerror(error));
  }
  posix_spawnattr_t attributes;
  if (const int error = posix_spawnattr_init(&attributes)) {
    posix_spawn_file_actions_destroy(&actions);
    return failed(std::strerror(error));
  }
  // The child starts with default signal handling (SIGPIPE too, which the saver ignores) and in a
  // group of its own, so neither the saver's settings nor its end reach it. The first setting
  // that fails is the reason.
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  int error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!error) error = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (!error) error = posix_spawnattr_setsigdefault(&attributes, &all);
  if (!error) error = posix_spawnattr_setsigmask(&attributes, &none);
  if (!error) error = posix_spawnattr_setpgroup(&attributes, 0);
  if (!error) {
    error = posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t child = 0;
  if (!error) error = posix_spawn(&child, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The file is there (it was just read), so a file the system did not find is its interpreter.
  if (error == ENOENT && stat(path.c_str(), &info) == 0) {
    return failed(missingInterpreter(*interpreter));
  }
  if (error != 0) return failed(std::strerror(error));
  return {true, {}, file};
}

}  // namespace velmor::posix
