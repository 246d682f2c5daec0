#pragma once
// desktop: sway
// sway gives a fullscreen Xwayland window one output only, and its X window manager ("wlroots
// wm") takes neither _NET_WM_FULLSCREEN_MONITORS nor a position as a hint for which one; an
// activation request only marks a window urgent. Its own IPC (the socket in SWAYSOCK, which sway
// gives the programs it starts) does both: "fullscreen enable global" covers the whole layout,
// the saver's surface as RandR reports it, and "focus" hands a window the keys, so that sway
// itself gives them back to the saver when the dialog goes.

#include <X11/Xlib.h>

#include <deque>
#include <string>

class Fl_Window;

namespace velmor::desktops {

class Sway {
 public:
  Sway() = default;
  ~Sway();
  Sway(const Sway&) = delete;
  Sway& operator=(const Sway&) = delete;

  // Whether the window manager is sway's and its IPC socket is known.
  static bool running();

  // Each queues one command for the window, sent in order once sway has mapped it (retried for a
  // few seconds until sway finds the window). Nothing happens unless running().
  void spanEveryOutput(Fl_Window* saver);  // only with more than one output
  void focus(Fl_Window* window);
  // As the saver ends: sway hands the keys back to the X window `before` (the one that had them
  // when the saver started), which it does not by itself once a fullscreen window of all outputs
  // goes. Sent at once, not waited for; sway reads it after the saver is gone.
  void focusBack(::Window saver, ::Window before);

 private:
  // One IPC command at a time, on a non-blocking socket that FLTK's loop watches. Nothing here
  // waits for sway.
  struct Command {
    std::string text;
    int tries = 0;
  };

  void enqueue(Fl_Window* window, const char* what);
  void sendNext();
  void finish(bool done, bool answered);
  void readable();
  static void onSendNext(void* self);
  static void onTimedOut(void* self);
  static void onReadable(int fd, void* self);

  std::deque<Command> queue_;
  int socket_ = -1;
  std::string reply_;  // what came back so far, header first
};

}  // namespace velmor::desktops
