#include "backends/desktops/sway.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>

#include "backends/x11/wmhints.h"

namespace velmor::fltk {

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

// A socket of its own for sway's IPC, never blocking; -1 where there is none.
int swaySocket() {
  const char* path = std::getenv("SWAYSOCK");
  return path && std::strlen(path) < sizeof(sockaddr_un::sun_path)
             ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)
             : -1;
}

std::string message(const std::string& command) {
  std::string framed = {'i', '3', '-', 'i', 'p', 'c'};  // then length and type, native order
  const auto length = static_cast<std::uint32_t>(command.size());
  framed.append(reinterpret_cast<const char*>(&length), 4);
  framed.append(reinterpret_cast<const char*>(&kRunCommand), 4);
  return framed + command;
}

// Connects `fd` and sends `commands`, each a message of its own (sway runs the rest of one
// message no further once a part fails); true when all of it went. A local socket takes
// messages this small whole, or the compositor is not taking any.
bool sendCommands(int fd, std::initializer_list<std::string> commands) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, std::getenv("SWAYSOCK"));
  std::string messages;
  for (const std::string& command : commands) messages += message(command);
  return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         send(fd, messages.data(), messages.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
             static_cast<ssize_t>(messages.size());
}

void sendNext(void*) {
  if (queue.empty() || socketFd >= 0) return;
  const int fd = swaySocket();
  if (fd < 0) {
    queue.clear();
    return;
  }
  socketFd = fd;
  reply.clear();
  if (!sendCommands(fd, {queue.front().text})) {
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
  return path && *path && windowManagerName() == "wlroots wm";
}

void spanEveryOutput(Fl_Window* saver) {
  if (Fl::screen_count() > 1 && underSway()) enqueue(saver, "fullscreen enable global");
}

void focusThroughSway(Fl_Window* window) {
  if (underSway()) enqueue(window, "focus");
}

void focusBackThroughSway(::Window saver, ::Window before) {
  if (!underSway() || !before) return;
  const int fd = swaySocket();
  if (fd < 0) return;
  // Out of fullscreen first: sway hands no focus to a window a fullscreen one hides. Its windows
  // may be gone by the time sway reads this, and then the focus alone does it.
  const bool sent = sendCommands(fd, {"[id=" + std::to_string(saver) + "] fullscreen disable",
                                      "[id=" + std::to_string(before) + "] focus"});
  // sway drops a client that has hung up before reading what it sent: a child of the saver
  // holds the socket open until both answers are in (a second at most), while the saver itself
  // ends at once. The child holds nothing else, least of all the X connection.
  if (sent && fork() == 0) {
    for (int other = 0; other < 1024; ++other) {
      if (other != fd) close(other);
    }
    constexpr std::size_t kHeader = 14;  // the payload's length at bytes 6 to 9
    char buffer[4096];
    unsigned char header[kHeader];
    std::size_t inHeader = 0;
    std::uint32_t payloadLeft = 0;
    int answers = 0;
    pollfd wait{fd, POLLIN, 0};
    for (int tries = 10; answers < 2 && tries > 0 && poll(&wait, 1, 100) >= 0; --tries) {
      if (!(wait.revents & POLLIN)) continue;
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (payloadLeft > 0) {
          if (--payloadLeft == 0) ++answers;
          continue;
        }
        header[inHeader++] = static_cast<unsigned char>(buffer[i]);
        if (inHeader < kHeader) continue;
        inHeader = 0;
        std::memcpy(&payloadLeft, header + 6, 4);
        if (payloadLeft == 0) ++answers;
      }
    }
    _exit(0);
  }
  close(fd);
}

}  // namespace velmor::fltk
