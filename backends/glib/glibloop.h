#pragma once
// GLib's default main context, run from FLTK's loop. The saver has one thread and one loop,
// FLTK's; what uses GLib (GDBus calls to GNOME Shell, the screen readers' bridge) waits on the
// default context, whose descriptors and timeout this one owner watches there. FLTK keeps one
// callback a descriptor, so two owners would take each other's watches away.
//
// GIO (and GLib with it) is loaded on first need, never linked: its libraries would cost the
// start of every desktop where nothing needs them.

#include <gio/gio.h>

#include <functional>
#include <vector>

namespace velmor::glib {

// The functions of GIO and GLib the saver calls, looked up once.
struct Gio {
  decltype(&g_bus_get) busGet;
  decltype(&g_bus_get_finish) busGetFinish;
  decltype(&g_bus_get_sync) busGetSync;
  decltype(&g_error_free) errorFree;
  decltype(&g_dbus_connection_call) call;
  decltype(&g_dbus_connection_call_finish) callFinish;
  decltype(&g_dbus_connection_call_sync) callSync;
  decltype(&g_variant_new) variantNew;
  decltype(&g_variant_new_boolean) variantNewBoolean;
  decltype(&g_variant_unref) variantUnref;
  decltype(&g_variant_get) variantGet;
  decltype(&g_variant_is_of_type) variantIsOfType;
  decltype(&g_variant_get_boolean) variantGetBoolean;
  decltype(&g_main_context_default) contextDefault;
  decltype(&g_main_context_acquire) contextAcquire;
  decltype(&g_main_context_prepare) contextPrepare;
  decltype(&g_main_context_query) contextQuery;
  decltype(&g_main_context_check) contextCheck;
  decltype(&g_main_context_dispatch) contextDispatch;
};

class GlibLoop {
 public:
  GlibLoop() = default;
  ~GlibLoop();
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  // GIO, loaded on the first call, for the whole process (the screen readers' module finds its
  // functions there); null where it cannot be loaded.
  const Gio* gio();

  // Runs what the context has ready, then watches in FLTK's loop what it waits for next. Call it
  // after giving the context work from this thread (a call made, a message queued): only work
  // that another thread gives it wakes the loop by itself.
  void dispatchAndWatch();

  // `then` runs after every call of dispatchAndWatch, for what waits on an answer it may have
  // dispatched.
  void afterEachDispatch(std::function<void()> then) { afterDispatch_.push_back(std::move(then)); }

 private:
  struct Watch {
    int fd;
    int when;  // FL_READ, FL_WRITE
    bool operator==(const Watch&) const = default;
  };

  static void onReady(int fd, void* self);
  static void onTimeout(void* self);
  void watch(const std::vector<GPollFD>& fds, int timeoutMs);

  bool looked_ = false;  // for GIO
  bool loaded_ = false;
  Gio gio_{};
  bool owned_ = false;  // the context is this thread's
  bool dispatching_ = false;
  bool again_ = false;  // asked for again while dispatching
  std::vector<Watch> watched_;
  std::vector<std::function<void()>> afterDispatch_;
};

}  // namespace velmor::glib
