#include "backends/desktops/sway.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "backends/x11/wmhints.h"

namespace velmor::desktops {

namespace {

constexpr double kRetrySeconds = 0.05;  // sway maps the view a moment after the X window
constexpr int kMaxTries = 60;
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kMaxReply = 1u << 20;
constexpr double kAnswerSeconds = 0.5;  // a compositor that has not answered by then never will

// One IPC command at a time, on a non-blocking socket that FLTK's loop watches: sway answers
// with a JSON list of results, each with "success". Nothing here waits for sway.
struct Command {
  std::string text;
  int tries = 0;
};
std::deque<Command> queue;
int socketFd = -1;
std::string reply;  // what came back so far, header first

void sendNext(void* = nullptr);
void timedOut(void*);

void finish(bool done, bool answered) {
  Fl::remove_timeout(timedOut);
  if (socketFd >= 0) {
    Fl::remove_fd(socketFd);
    close(socketFd);
    socketFd = -1;
  }
  // sway maps the view a moment after the X window, so a command it refused is tried again; one
  // it never answered is not.
  if (done || !answered || ++queue.front().tries >= kMaxTries) queue.pop_front();
  if (!queue.empty()) Fl::add_timeout(done ? 0.0 : kRetrySeconds, sendNext);
}

void timedOut(void*) {
  if (socketFd >= 0) finish(false, false);
}

void readable(int fd, void*) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      reply.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    finish(false, true);  // closed or failed before a whole reply
    return;
  }
  constexpr std::size_t kHeader = 14;
  if (reply.size() < kHeader) return;
  std::uint32_t length = 0;
  std::memcpy(&length, reply.data() + 6, 4);
  if (length < kMaxReply && reply.size() < kHeader + length) return;  // more to come
  const std::string body = reply.substr(kHeader, length);
  finish(body.find("\"success\": true") != std::string::npos ||
             body.find("\"success\":true") != std::string::npos,
         true);
}

void sendNext(void*) {
  if (queue.empty() || socketFd >= 0) return;
  const std::string& command = queue.front().text;
  const char* path = std::getenv("SWAYSOCK");
  const int fd = path && std::strlen(path) < sizeof(sockaddr_un::sun_path)
                     ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)
                     : -1;
  if (fd < 0) {
    queue.clear();
    return;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  std::string message = {'i', '3', '-', 'i', 'p', 'c'};  // then length and type, native order
  const auto length = static_cast<std::uint32_t>(command.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&kRunCommand), 4);
  message += command;
  // A local socket takes a message this small whole, or the compositor is not taking any.
  socketFd = fd;
  reply.clear();
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
          static_cast<ssize_t>(message.size())) {
    finish(false, true);
    return;
  }
  Fl::add_fd(fd, FL_READ, readable);
  Fl::add_timeout(kAnswerSeconds, timedOut);
}

void enqueue(Fl_Window* window, const char* what) {
  queue.push_back({"[id=" + std::to_string(fl_xid(window)) + "] " + what, 0});
  if (queue.size() == 1) Fl::add_timeout(0.0, sendNext);
}

}  // namespace

bool underSway() {
  const char* path = std::getenv("SWAYSOCK");
  return path && *path && x11::windowManagerName() == "wlroots wm";
}

void spanEveryOutput(Fl_Window* saver) {
  if (Fl::screen_count() > 1 && underSway()) enqueue(saver, "fullscreen enable global");
}

void focusThroughSway(Fl_Window* window) {
  if (underSway()) enqueue(window, "focus");
}

}  // namespace velmor::desktops
