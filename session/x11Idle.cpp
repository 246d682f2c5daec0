// velmor-x11-idle: starts the saver whenever the X server's idle time is reached.
//
//   velmor-x11-idle -- SAVER [ARG...]
//
// What an X11 session gets where there is no login session to hand to xss-lock (which cannot go
// on without one): the X server's screen-saver extension says when its idle time (xset s) is
// reached, and this program starts the saver then, one at a time. It waits in poll() on the X
// connection and on its signals, and ends with the X display and on SIGTERM.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/linux/standard_streams.h"

extern char** environ;

namespace {

void say(const char* text, const char* detail = "") {
  char line[512];
  std::snprintf(line, sizeof line, "velmor-x11-idle: %s%s\n", text, detail);
  std::fputs(line, stderr);  // one write, so that lines of the saver's never cut in
}

int on_io_error(Display*) {
  say("the X display is gone: ending");
  std::_Exit(0);
}

// Starts the saver with the signals this program blocks unblocked again.
pid_t start(char** argv) {
  posix_spawnattr_t attributes;
  if (const int failed = posix_spawnattr_init(&attributes)) {
    say("cannot start the saver: ", std::strerror(failed));
    return 0;
  }
  sigset_t none;
  sigemptyset(&none);
  // A saver started with them blocked would never hear SIGTERM: it is not started so.
  int failed = posix_spawnattr_setsigmask(&attributes, &none);
  if (!failed) failed = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  if (!failed) failed = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed) {
    say("cannot start the saver: ", std::strerror(failed));
    return 0;
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any connection: none may take the number of a closed standard descriptor.
  velmor::stdio::openStandardDescriptors();
  if (argc < 3 || std::strcmp(argv[1], "--") != 0) {
    say("usage: velmor-x11-idle -- SAVER [ARG...]");
    return 2;
  }
  std::vector<char*> saver(argv + 2, argv + argc);
  saver.push_back(nullptr);

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    say("cannot open the X display ", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
    return 1;
  }
  XSetIOErrorHandler(on_io_error);
  int event_base = 0, error_base = 0;
  if (!XScreenSaverQueryExtension(display, &event_base, &error_base)) {
    say("the X server has no MIT-SCREEN-SAVER extension: it cannot say when it is idle");
    return 1;
  }
  // Else every saver started would hold the connection open.
  if (fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC) != 0) {
    say("cannot keep the X connection from the saver: ", std::strerror(errno));
  }
  XScreenSaverSelectInput(display, DefaultRootWindow(display), ScreenSaverNotifyMask);
  XFlush(display);

  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
  // Blocked, they are read from the descriptor; without it SIGTERM would never end this program.
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) {
    say("cannot block its signals: ", std::strerror(errno));
    return 1;
  }
  const int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signal_fd < 0) {
    say("cannot read its signals: ", std::strerror(errno));
    return 1;
  }

  pid_t running = 0;
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != event_base + ScreenSaverNotify) continue;
      const auto& notify = reinterpret_cast<XScreenSaverNotifyEvent&>(event);
      // The idle time was reached (On); the cycles that follow while it lasts start nothing.
      if (notify.state == ScreenSaverOn && running == 0) running = start(saver.data());
    }
    pollfd fds[] = {{ConnectionNumber(display), POLLIN, 0}, {signal_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return 1;
    if (fds[1].revents & POLLIN) {
      signalfd_siginfo info{};
      if (read(signal_fd, &info, sizeof info) == sizeof info && info.ssi_signo != SIGCHLD)
        return 0;  // the session ends; a saver still running ends with its X display
      for (pid_t ended; (ended = waitpid(-1, nullptr, WNOHANG)) > 0;)
        if (ended == running) running = 0;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      // Reading from a closed connection calls on_io_error.
      if (!XEventsQueued(display, QueuedAfterReading) && (fds[0].revents & (POLLHUP | POLLERR)))
        on_io_error(display);
    }
  }
}
