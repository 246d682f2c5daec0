#include "platform/fltk/overview.h"

#include <FL/Fl.H>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/fltk/wmhints.h"

namespace velmor::fltk {

namespace {

constexpr int kCallTimeoutMs = 500;    // a shell that does not answer by then is left alone
constexpr double kPollSeconds = 0.05;  // the shell's closing animation takes about 0.25 s
constexpr int kMaxPolls = 60;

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

GVariant* callShell(const char* method, GVariant* arguments) {
  GDBusConnection* bus = sessionBus();
  if (!bus) {
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  return g_dbus_connection_call_sync(bus, "org.gnome.Shell", "/org/gnome/Shell",
                                     "org.freedesktop.DBus.Properties", method, arguments, nullptr,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                     nullptr);
}

bool underGnomeShell() {
  return windowManagerName() == "GNOME Shell";
}

bool readOverviewActive() {
  GVariant* reply = callShell("Get", g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"));
  if (!reply) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool active = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                      g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return active;
}

struct Pending {
  std::function<void()> then;
  int polls = 0;
};
Pending pending;

void pollClosed(void*) {
  if (readOverviewActive() && ++pending.polls < kMaxPolls) {
    Fl::repeat_timeout(kPollSeconds, pollClosed);
    return;
  }
  std::function<void()> then = std::move(pending.then);
  pending = {};
  if (then) then();
}

}  // namespace

bool overviewShown() {
  return underGnomeShell() && readOverviewActive();
}

void leaveOverview(std::function<void()> then) {
  if (pending.then) {
    pending.then = std::move(then);
    return;
  }
  if (!overviewShown()) return;
  GVariant* reply = callShell("Set", g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive",
                                                   g_variant_new_boolean(FALSE)));
  if (!reply) return;
  g_variant_unref(reply);
  pending = {std::move(then), 0};
  Fl::add_timeout(kPollSeconds, pollClosed);
}

}  // namespace velmor::fltk
