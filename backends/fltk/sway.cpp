/*
 * Sends window commands to sway over its IPC socket, for the fullscreen and focus requests of X
 * windows. The commands wait in one queue, which an FLTK timeout empties in order, each on a
 * connection of its own. A failed command stays at the front and is tried again, so the ones
 * behind it wait until it succeeds or runs out of tries.
 */
#include "backends/fltk/sway.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "backends/fltk/wmhints.h"

namespace velmor::fltk {

namespace {

constexpr double kRetrySeconds = 0.05;  // sway maps the view a moment after the X window
// With 0.05 s between them, 60 tries give the view about 3 s to appear, plus the time spent on the
// socket.
constexpr int kMaxTries = 60;
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kMaxReply = 1u << 20;

// A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer
// a plain failure instead of a SIGPIPE.
bool sendAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// True means that all `size` bytes came: a peer that closes early (0), an error and a timeout all
// give false.
bool receiveAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One IPC command; sway answers with a JSON list of results, each with "success".
bool runCommand(const std::string& command) {
  const char* path = std::getenv("SWAYSOCK");
  // The length test leaves room for the terminator, which the strcpy() below relies on.
  if (!path || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A compositor that does not answer never holds up the saver's one thread for long.
  const timeval limit{0, 500 * 1000};
  // The limit holds for each socket call, not for the whole exchange.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  bool done = false;
  char header[14] = {'i', '3', '-', 'i', 'p', 'c'};  // then length and type, native order
  const auto length = static_cast<std::uint32_t>(command.size());
  std::memcpy(header + 6, &length, 4);
  std::memcpy(header + 10, &kRunCommand, 4);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      sendAll(fd, header, sizeof header) && sendAll(fd, command.data(), command.size()) &&
      receiveAll(fd, header, sizeof header)) {
    std::uint32_t replyLength = 0;
    std::memcpy(&replyLength, header + 6, 4);
    // An announced length of 1 MiB or more leaves the reply empty, which counts as a failure and
    // spares the allocation.
    std::string reply(replyLength < kMaxReply ? replyLength : 0, '\0');
    if (!reply.empty() && receiveAll(fd, reply.data(), reply.size())) {
      done = reply.find("\"success\": true") != std::string::npos ||
             reply.find("\"success\":true") != std::string::npos;
    }
  }
  close(fd);
  return done;
}

struct Command {
  std::string text;
  int tries = 0;
};
std::deque<Command> queue;

void sendQueued(void*) {
  while (!queue.empty()) {
    Command& next = queue.front();
    // The 60th failure drops the command, so that the next one gets its turn.
    if (!runCommand(next.text) && ++next.tries < kMaxTries) {
      Fl::repeat_timeout(kRetrySeconds, sendQueued);
      return;
    }
    queue.pop_front();
  }
}

void enqueue(Fl_Window* window, const char* what) {
  queue.push_back({"[id=" + std::to_string(fl_xid(window)) + "] " + what, 0});
  // A longer queue already has its timeout pending; a second one would drain it twice over.
  if (queue.size() == 1) Fl::add_timeout(0.0, sendQueued);
}

}  // namespace

bool underSway() {
  const char* path = std::getenv("SWAYSOCK");
  return path && *path && windowManagerName() == "wlroots wm";
}

void spanEveryOutput(Fl_Window* saver) {
  if (Fl::screen_count() > 1 && underSway()) enqueue(saver, "fullscreen enable global");
}

void focusThroughSway(Fl_Window* window) {
  if (underSway()) enqueue(window, "focus");
}

}  // namespace velmor::fltk
