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

#include "backends/desktops/swayipc.h"
#include "backends/x11/wmhints.h"

namespace velmor::desktops {

namespace {

constexpr double kRetrySeconds = 0.05;  // sway maps the view a moment after the X window
constexpr int kMaxTries = 60;
constexpr std::uint32_t kMaxReply = 1u << 20;
constexpr double kAnswerSeconds = 0.5;  // a compositor that has not answered by then never will

// A socket of its own for sway's IPC, connected and never blocking; -1 where there is none.
int connectToSway() {
  const char* path = std::getenv("SWAYSOCK");
  if (!path || std::strlen(path) >= sizeof(sockaddr_un::sun_path)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A local socket takes messages this small whole, or the compositor is not taking any.
bool sendWhole(int fd, const std::string& messages) {
  return send(fd, messages.data(), messages.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
         static_cast<ssize_t>(messages.size());
}

}  // namespace

Sway::~Sway() {
  Fl::remove_timeout(onSendNext, this);
  Fl::remove_timeout(onTimedOut, this);
  if (socket_ >= 0) {
    Fl::remove_fd(socket_);
    close(socket_);
  }
}

bool Sway::running() {
  const char* path = std::getenv("SWAYSOCK");
  return path && *path && x11::windowManagerName() == "wlroots wm";
}

void Sway::spanEveryOutput(Fl_Window* saver) {
  if (Fl::screen_count() > 1 && running()) enqueue(saver, "fullscreen enable global");
}

void Sway::focus(Fl_Window* window) {
  if (running()) enqueue(window, "focus");
}

void Sway::enqueue(Fl_Window* window, const char* what) {
  queue_.push_back({"[id=" + std::to_string(fl_xid(window)) + "] " + what, 0});
  if (queue_.size() == 1) Fl::add_timeout(0.0, onSendNext, this);
}

void Sway::finish(bool done, bool answered) {
  Fl::remove_timeout(onTimedOut, this);
  if (socket_ >= 0) {
    Fl::remove_fd(socket_);
    close(socket_);
    socket_ = -1;
  }
  // sway maps the view a moment after the X window, so a command it refused is tried again; one
  // it never answered is not.
  if (done || !answered || ++queue_.front().tries >= kMaxTries) queue_.pop_front();
  if (!queue_.empty()) Fl::add_timeout(done ? 0.0 : kRetrySeconds, onSendNext, this);
}

void Sway::readable() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      reply_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    finish(false, true);  // closed or failed before a whole reply
    return;
  }
  const IpcReply reply = readIpcReply(reply_, kMaxReply);
  if (reply.state == IpcReply::State::Partial) return;  // more to come
  finish(reply.state == IpcReply::State::Whole && commandsSucceeded(reply.payload), true);
}

void Sway::sendNext() {
  if (queue_.empty() || socket_ >= 0) return;
  const int fd = connectToSway();
  if (fd < 0) {
    queue_.clear();
    return;
  }
  socket_ = fd;
  reply_.clear();
  if (!sendWhole(fd, ipcMessage(kRunCommand, queue_.front().text))) {
    finish(false, true);
    return;
  }
  Fl::add_fd(fd, FL_READ, onReadable, this);
  Fl::add_timeout(kAnswerSeconds, onTimedOut, this);
}

void Sway::focusBack(::Window saver, ::Window before) {
  if (!running() || !before) return;
  const int fd = connectToSway();
  if (fd < 0) return;
  // Out of fullscreen first: sway hands no focus to a window a fullscreen one hides. Its windows
  // may be gone by the time sway reads this, and then the focus alone does it. Each its own
  // message: sway runs the rest of one message no further once a part fails.
  const bool sent = sendWhole(
      fd, ipcMessage(kRunCommand, "[id=" + std::to_string(saver) + "] fullscreen disable") +
              ipcMessage(kRunCommand, "[id=" + std::to_string(before) + "] focus"));
  // sway drops a client that has hung up before reading what it sent: a child of the saver
  // holds the socket open until both answers are in (a second at most), while the saver itself
  // ends at once. The child holds nothing else, least of all the X connection.
  if (sent && fork() == 0) {
    for (int other = 0; other < 1024; ++other) {
      if (other != fd) close(other);
    }
    std::string received;
    int answers = 0;
    pollfd wait{fd, POLLIN, 0};
    for (int tries = 10; answers < 2 && tries > 0 && poll(&wait, 1, 100) >= 0; --tries) {
      if (!(wait.revents & POLLIN)) continue;
      char buffer[4096];
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      for (IpcReply reply = readIpcReply(received, kMaxReply);
           reply.state == IpcReply::State::Whole; reply = readIpcReply(received, kMaxReply)) {
        ++answers;
        received.erase(0, static_cast<std::size_t>(reply.payload.data() + reply.payload.size() -
                                                   received.data()));
      }
    }
    _exit(0);
  }
  close(fd);
}

void Sway::onSendNext(void* self) {
  static_cast<Sway*>(self)->sendNext();
}

void Sway::onTimedOut(void* self) {
  auto* sway = static_cast<Sway*>(self);
  if (sway->socket_ >= 0) sway->finish(false, false);
}

void Sway::onReadable(int, void* self) {
  static_cast<Sway*>(self)->readable();
}

}  // namespace velmor::desktops
