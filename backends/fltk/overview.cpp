#include "backends/fltk/overview.h"

#include <FL/Fl.H>
#include <dlfcn.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "backends/fltk/wmhints.h"

namespace velmor::fltk {

namespace {

constexpr int kCallTimeoutMs = 500;    // a shell that does not answer by then is left alone
constexpr double kPollSeconds = 0.05;  // the shell's closing animation takes about 0.25 s
constexpr int kMaxPolls = 60;
constexpr double kWatchSeconds = 1.0;  // as often as the countdown ticks

// GIO, loaded only under GNOME Shell: linked in, its libraries would cost every desktop's start.
struct Gio {
  decltype(&g_bus_get_sync) busGetSync;
  decltype(&g_error_free) errorFree;
  decltype(&g_dbus_connection_call_sync) callSync;
  decltype(&g_variant_new) variantNew;
  decltype(&g_variant_new_boolean) variantNewBoolean;
  decltype(&g_variant_ref_sink) variantRefSink;
  decltype(&g_variant_unref) variantUnref;
  decltype(&g_variant_get) variantGet;
  decltype(&g_variant_is_of_type) variantIsOfType;
  decltype(&g_variant_get_boolean) variantGetBoolean;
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
    if (!library || !find(library, "g_bus_get_sync", g.busGetSync) ||
        !find(library, "g_error_free", g.errorFree) ||
        !find(library, "g_dbus_connection_call_sync", g.callSync) ||
        !find(library, "g_variant_new", g.variantNew) ||
        !find(library, "g_variant_new_boolean", g.variantNewBoolean) ||
        !find(library, "g_variant_ref_sink", g.variantRefSink) ||
        !find(library, "g_variant_unref", g.variantUnref) ||
        !find(library, "g_variant_get", g.variantGet) ||
        !find(library, "g_variant_is_of_type", g.variantIsOfType) ||
        !find(library, "g_variant_get_boolean", g.variantGetBoolean)) {
      return nullptr;
    }
    return &g;
  }();
  return loaded;
}

// The session bus, only where one is there to be found: GIO would otherwise try to start one.
GDBusConnection* sessionBus() {
  static GDBusConnection* bus = [] {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool known = (address && *address) ||
                       (runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
    if (!known) return static_cast<GDBusConnection*>(nullptr);
    GError* error = nullptr;
    GDBusConnection* found = gio()->busGetSync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) gio()->errorFree(error);
    return found;
  }();
  return bus;
}

// A call on the shell's properties; the reply (null on any failure) is the caller's to unref.
GVariant* callShell(const char* method, GVariant* arguments) {
  GDBusConnection* bus = sessionBus();
  if (!bus) {
    gio()->variantUnref(gio()->variantRefSink(arguments));
    return nullptr;
  }
  return gio()->callSync(bus, "org.gnome.Shell", "/org/gnome/Shell",
                         "org.freedesktop.DBus.Properties", method, arguments, nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
}

bool overviewActive() {
  const Gio& g = *gio();
  GVariant* reply = callShell("Get", g.variantNew("(ss)", "org.gnome.Shell", "OverviewActive"));
  if (!reply) return false;
  GVariant* value = nullptr;
  g.variantGet(reply, "(v)", &value);
  const bool active =
      g.variantIsOfType(value, G_VARIANT_TYPE_BOOLEAN) && g.variantGetBoolean(value);
  g.variantUnref(value);
  g.variantUnref(reply);
  return active;
}

std::vector<std::function<void()>> activations;  // one for each window, as they were shown
bool closing = false;
int polls = 0;

void pollClosed(void*) {
  if (overviewActive() && ++polls < kMaxPolls) {
    Fl::repeat_timeout(kPollSeconds, pollClosed);
    return;
  }
  closing = false;
  for (const auto& activate : activations) activate();
}

void closeIfOpen() {
  if (closing || !overviewActive()) return;
  const Gio& g = *gio();
  GVariant* reply = callShell("Set", g.variantNew("(ssv)", "org.gnome.Shell", "OverviewActive",
                                                  g.variantNewBoolean(FALSE)));
  if (!reply) return;
  g.variantUnref(reply);
  closing = true;
  polls = 0;
  Fl::add_timeout(kPollSeconds, pollClosed);
}

void watch(void*) {
  closeIfOpen();
  Fl::repeat_timeout(kWatchSeconds, watch);
}

}  // namespace

void keepOverviewClosed(std::function<void()> activate) {
  static const bool underGnomeShell = windowManagerName() == "GNOME Shell" && gio();
  if (!underGnomeShell) return;
  activations.push_back(std::move(activate));
  if (activations.size() == 1) Fl::add_timeout(kWatchSeconds, watch);
  closeIfOpen();
}

}  // namespace velmor::fltk
