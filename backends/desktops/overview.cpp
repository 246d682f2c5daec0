#include "backends/desktops/overview.h"

#include <FL/Fl.H>
#include <dlfcn.h>
#include <gio/gio.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "backends/x11/wmhints.h"

namespace velmor::desktops {

namespace {

constexpr int kCallTimeoutMs = 500;    // a shell that does not answer by then is left alone
constexpr double kPollSeconds = 0.05;  // the shell's closing animation takes about 0.25 s
constexpr int kMaxPolls = 60;
constexpr double kWatchSeconds = 1.0;  // as often as the countdown ticks
constexpr double kSettleSeconds = 0.4;

// GIO, loaded only under GNOME Shell: linked in, its libraries would cost every desktop's start.
struct Gio {
  decltype(&g_bus_get) busGet;
  decltype(&g_bus_get_finish) busGetFinish;
  decltype(&g_error_free) errorFree;
  decltype(&g_dbus_connection_call) call;
  decltype(&g_dbus_connection_call_finish) callFinish;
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

template <typename Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Null where GIO cannot be loaded: the overview is then left as it is.
const Gio* gio() {
  static const Gio* loaded = []() -> const Gio* {
    void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    static Gio g{};
    if (!library || !find(library, "g_bus_get", g.busGet) ||
        !find(library, "g_bus_get_finish", g.busGetFinish) ||
        !find(library, "g_error_free", g.errorFree) ||
        !find(library, "g_dbus_connection_call", g.call) ||
        !find(library, "g_dbus_connection_call_finish", g.callFinish) ||
        !find(library, "g_variant_new", g.variantNew) ||
        !find(library, "g_variant_new_boolean", g.variantNewBoolean) ||
        !find(library, "g_variant_unref", g.variantUnref) ||
        !find(library, "g_variant_get", g.variantGet) ||
        !find(library, "g_variant_is_of_type", g.variantIsOfType) ||
        !find(library, "g_variant_get_boolean", g.variantGetBoolean) ||
        !find(library, "g_main_context_default", g.contextDefault) ||
        !find(library, "g_main_context_acquire", g.contextAcquire) ||
        !find(library, "g_main_context_prepare", g.contextPrepare) ||
        !find(library, "g_main_context_query", g.contextQuery) ||
        !find(library, "g_main_context_check", g.contextCheck) ||
        !find(library, "g_main_context_dispatch", g.contextDispatch)) {
      return nullptr;
    }
    return &g;
  }();
  return loaded;
}

// ---- GLib's main context, run from FLTK's loop ----
// GDBus does its I/O on a thread of its own and hands each reply to the main context, which
// this thread owns: it wakes the context's descriptor, and FLTK's loop, watching it, runs the
// reply's callback. Nothing here waits.

std::vector<int> watched;

void iterate(int = -1, void* = nullptr);

void iterate(int, void*) {
  static bool running = false;  // a callback run from here that calls again finds it so
  if (running) return;
  running = true;
  const Gio& g = *gio();
  GMainContext* context = g.contextDefault();
  gint priority = 0;
  g.contextPrepare(context, &priority);
  std::vector<GPollFD> fds(8);
  gint timeout = 0;
  for (;;) {
    const gint n = g.contextQuery(context, priority, &timeout, fds.data(),
                                  static_cast<gint>(fds.size()));
    if (n <= static_cast<gint>(fds.size())) {
      fds.resize(static_cast<std::size_t>(n));
      break;
    }
    fds.resize(static_cast<std::size_t>(n));
  }
  std::vector<pollfd> ready;
  for (const GPollFD& fd : fds) ready.push_back({fd.fd, static_cast<short>(fd.events), 0});
  poll(ready.data(), ready.size(), 0);
  for (std::size_t i = 0; i < fds.size(); ++i) fds[i].revents = static_cast<gushort>(ready[i].revents);
  if (g.contextCheck(context, priority, fds.data(), static_cast<gint>(fds.size()))) {
    g.contextDispatch(context);
  }
  // FLTK watches what the context would poll.
  std::vector<int> now;
  for (const GPollFD& fd : fds) now.push_back(fd.fd);
  for (int fd : watched) {
    if (std::find(now.begin(), now.end(), fd) == now.end()) Fl::remove_fd(fd);
  }
  for (int fd : now) {
    if (std::find(watched.begin(), watched.end(), fd) == watched.end()) {
      Fl::add_fd(fd, FL_READ, iterate);
    }
  }
  watched = std::move(now);
  running = false;
}

// ---- The shell's overview ----

std::function<void()> reactivate;
GDBusConnection* bus = nullptr;
enum class Bus { Unasked, Waiting, Ready, Absent } busState = Bus::Unasked;
enum class Step { Idle, Asking, Closing, Polling } step = Step::Idle;
int polls = 0;

void ask();

void finished() {
  step = Step::Idle;
  if (reactivate) reactivate();
  // The shell restacks its windows once its closing animation is over: once more then.
  Fl::add_timeout(kSettleSeconds, [](void*) {
    if (reactivate) reactivate();
  });
}

// The reply to a Get of OverviewActive: whether it is open (false on any failure).
void onActive(GObject*, GAsyncResult* result, gpointer) {
  const Gio& g = *gio();
  GError* error = nullptr;
  GVariant* reply = g.callFinish(bus, result, &error);
  bool active = false;
  if (reply) {
    GVariant* value = nullptr;
    g.variantGet(reply, "(v)", &value);
    active = g.variantIsOfType(value, G_VARIANT_TYPE_BOOLEAN) && g.variantGetBoolean(value);
    g.variantUnref(value);
    g.variantUnref(reply);
  }
  if (error) g.errorFree(error);
  if (step == Step::Asking) {
    if (!active) {
      step = Step::Idle;
      return;
    }
    step = Step::Closing;
    g.call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
           g.variantNew("(ssv)", "org.gnome.Shell", "OverviewActive", g.variantNewBoolean(FALSE)),
           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
           [](GObject*, GAsyncResult* set, gpointer) {
             const Gio& gi = *gio();
             GError* failed = nullptr;
             GVariant* done = gi.callFinish(bus, set, &failed);
             if (done) gi.variantUnref(done);
             if (failed) gi.errorFree(failed);
             if (!done) {
               step = Step::Idle;
               return;
             }
             step = Step::Polling;
             polls = 0;
             Fl::add_timeout(kPollSeconds, [](void*) { ask(); });
           },
           nullptr);
    iterate();
  } else if (step == Step::Polling) {
    if (active && ++polls < kMaxPolls) {
      Fl::add_timeout(kPollSeconds, [](void*) { ask(); });
    } else {
      finished();
    }
  }
}

// Asks the shell whether its overview is open, once the bus is there.
void ask() {
  if (busState != Bus::Ready) return;
  const Gio& g = *gio();
  if (step == Step::Idle) step = Step::Asking;
  g.call(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
         g.variantNew("(ss)", "org.gnome.Shell", "OverviewActive"), nullptr,
         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, onActive, nullptr);
  iterate();
}

// The session bus, only where one is there to be found: GIO would otherwise try to start one.
void connect() {
  if (busState != Bus::Unasked) return;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool known = (address && *address) ||
                     (runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
  if (!known) {
    busState = Bus::Absent;
    return;
  }
  const Gio& g = *gio();
  g.contextAcquire(g.contextDefault());  // this thread's for good: replies wake it
  busState = Bus::Waiting;
  g.busGet(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        bus = gio()->busGetFinish(result, &error);
        if (error) gio()->errorFree(error);
        busState = bus ? Bus::Ready : Bus::Absent;
        if (step == Step::Idle) ask();
      },
      nullptr);
  iterate();
}

void watch(void*) {
  if (step == Step::Idle) ask();
  iterate();  // anything the context has due, should its descriptor have been missed
  Fl::repeat_timeout(kWatchSeconds, watch);
}

}  // namespace

void keepOverviewClosed(std::function<void()> activate) {
  static const bool underGnomeShell = x11::windowManagerName() == "GNOME Shell" && gio();
  if (!underGnomeShell) return;
  reactivate = std::move(activate);
  if (busState == Bus::Unasked) {
    connect();
    Fl::add_timeout(kWatchSeconds, watch);
  } else if (step == Step::Idle) {
    ask();
  }
}

}  // namespace velmor::desktops
