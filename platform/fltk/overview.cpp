#include "platform/fltk/overview.h"

#include <FL/Fl.H>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/fltk/wmhints.h"

namespace velmor::fltk {

namespace {

constexpr int kCallTimeoutMs = 500;    // a shell that does not answer by then is left alone
constexpr double kPollSeconds = 0.05;  // the shell's closing animation takes about 0.25 s
constexpr int kMaxPolls = 60;
constexpr double kWatchSeconds = 1.0;  // as often as the countdown ticks

// The session bus, only where one is there to be found: GIO would otherwise try to start one.
GDBusConnection* sessionBus() {
  static GDBusConnection* bus = [] {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool known = (address && *address) ||
                       (runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
    if (!known) return static_cast<GDBusConnection*>(nullptr);
    GError* error = nullptr;
    GDBusConnection* found = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) g_error_free(error);
    return found;
  }();
  return bus;
}

// A call on the shell's properties; the reply (null on any failure) is the caller's to unref.
GVariant* callShell(const char* method, GVariant* arguments) {
  GDBusConnection* bus = sessionBus();
  if (!bus) {
    g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  return g_dbus_connection_call_sync(
      bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", method,
      arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
}

bool overviewActive() {
  GVariant* reply = callShell("Get", g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"));
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool active =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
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
  GVariant* reply = callShell("Set", g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive",
                                                   g_variant_new_boolean(FALSE)));
  if (!reply) return;
  g_variant_unref(reply);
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
  static const bool underGnomeShell = windowManagerName() == "GNOME Shell";
  if (!underGnomeShell) return;
  activations.push_back(std::move(activate));
  if (activations.size() == 1) Fl::add_timeout(kWatchSeconds, watch);
  closeIfOpen();
}

}  // namespace velmor::fltk
