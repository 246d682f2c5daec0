#pragma once
// desktop: GNOME Shell
// GNOME Shell's overview hides every application window while it is open, and the shell holds
// the keys meanwhile: a saver started then would count down unseen. The shell opens it at
// login, and on the Super key or the hot corner at any time.

#include <gio/gio.h>

#include <functional>
#include <optional>

namespace velmor::glib {
class GlibLoop;
}

namespace velmor::desktops {

class Overview {
 public:
  explicit Overview(glib::GlibLoop& glib) : glib_(glib) {}
  ~Overview();
  Overview(const Overview&) = delete;
  Overview& operator=(const Overview&) = delete;

  // Under GNOME Shell: closes the overview through the shell's own D-Bus property whenever it
  // is open while the saver runs (now, and checked once a second from then on), and once it is
  // closed calls `reactivate`, the last one given, to put the saver's windows in front with the
  // keys again. Call it as each window is shown. Elsewhere nothing happens. Every call to the
  // shell is asynchronous: a shell or bus that does not answer never holds up the saver's one
  // thread.
  void keepClosed(std::function<void()> reactivate);

 private:
  enum class Bus { Unasked, Waiting, Ready, Absent };
  enum class Step { Idle, Asking, Closing, Polling };

  void connect();
  void ask();
  void finished();
  void onActive(GAsyncResult* result);
  void onClosed(GAsyncResult* result);
  static void watch(void* self);
  static void askAgain(void* self);
  static void settled(void* self);

  glib::GlibLoop& glib_;
  std::optional<bool> underGnomeShell_;  // known from the first call on
  std::function<void()> reactivate_;
  GDBusConnection* bus_ = nullptr;
  Bus busState_ = Bus::Unasked;
  Step step_ = Step::Idle;
  int polls_ = 0;
};

}  // namespace velmor::desktops
