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

#include "backends/desktops/swayipc.h"
#include "backends/x11/wmhints.h"

namespace velmor::desktops {

namespace {

constexpr double kRetrySeconds = 0.05;  // sway maps the view a moment after the X window
constexpr int kMaxTries = 60;
constexpr std::uint32_t kMaxReply = 1u << 20;
constexpr double kAnswerSeconds = 0.5;  // a compositor that has not answered by then never will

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
  const std::string& command = queue_.front().text;
  const char* path = std::getenv("SWAYSOCK");
  const int fd = path && std::strlen(path) < sizeof(sockaddr_un::sun_path)
                     ? socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)
                     : -1;
  if (fd < 0) {
    queue_.clear();
    return;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path);
  const std::string message = ipcMessage(kRunCommand, command);
  // A local socket takes a message this small whole, or the compositor is not taking any.
  socket_ = fd;
  reply_.clear();
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      send(fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
          static_cast<ssize_t>(message.size())) {
    finish(false, true);
    return;
  }
  Fl::add_fd(fd, FL_READ, onReadable, this);
  Fl::add_timeout(kAnswerSeconds, onTimedOut, this);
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
