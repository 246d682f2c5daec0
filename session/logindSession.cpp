// velmor-logind-session: prints the login session that this program's user sits in, for
// xss-lock's --session.
//
//   velmor-logind-session
//
// The session is XDG_SESSION_ID where logind knows it, else the user's graphical session as
// logind names it (the user's Display). A session's processes find their session by their own
// process too, but a desktop that runs its autostart entries as systemd user units runs them
// outside the session's scope, where that lookup fails. Exit status 0 with the id on standard
// output; 1 with one line on standard error saying why there is none.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "services/linux/standard_streams.h"

namespace {

constexpr const char* kName = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr int kTimeoutMs = 3000;  // logind answers at once; a hung bus must not hold a login

GVariant* call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* parameters, const char* reply, GError** error) {
  return g_dbus_connection_call_sync(bus, kName, path, interface, method, parameters,
                                     G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     kTimeoutMs, nullptr, error);
}

// A property of a logind object, or nullptr.
GVariant* property(GDBusConnection* bus, const char* path, const char* interface,
                   const char* name, GError** error) {
  GVariant* reply = call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, name), "(v)", error);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The first line of a D-Bus error, without its remote error name.
std::string reason(GError* error) {
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message;
  text = text.substr(0, text.find('\n'));
  g_error_free(error);
  return text;
}

// The object path of a method's "(o)" reply, or "".
std::string path_of(GVariant* reply) {
  if (!reply) return {};
  const char* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string result = path;
  g_variant_unref(reply);
  return result;
}

// The id of the session XDG_SESSION_ID names, if logind has it.
std::string named_session(GDBusConnection* bus, const char* id, std::string& why) {
  GError* error = nullptr;
  const std::string path =
      path_of(call(bus, kManagerPath, kManager, "GetSession", g_variant_new("(s)", id), "(o)",
                   &error));
  GVariant* value =
      path.empty() ? nullptr
                   : property(bus, path.c_str(), "org.freedesktop.login1.Session", "Id", &error);
  std::string found;
  if (value) {
    found = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
  } else {
    why = std::string("logind has no session ") + id + " (" + reason(error) + ")";
  }
  return found;
}

// The user's graphical session, as logind keeps it on the user.
std::string display_session(GDBusConnection* bus, std::string& why) {
  GError* error = nullptr;
  const std::string path =
      path_of(call(bus, kManagerPath, kManager, "GetUser",
                   g_variant_new("(u)", guint32(getuid())), "(o)", &error));
  GVariant* value =
      path.empty() ? nullptr
                   : property(bus, path.c_str(), "org.freedesktop.login1.User", "Display", &error);
  if (!value) {
    why = "logind knows no session of user " + std::to_string(getuid()) + " (" + reason(error) +
          ")";
    return {};
  }
  const char* id = "";
  const char* session_path = nullptr;
  g_variant_get(value, "(&s&o)", &id, &session_path);
  std::string found = id;
  g_variant_unref(value);
  if (found.empty()) why = "user " + std::to_string(getuid()) + " has no graphical session";
  return found;
}

}  // namespace

int main() {
  // Before any connection: none may take the number of a closed standard descriptor.
  velmor::stdio::openStandardDescriptors();
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "velmor-logind-session: cannot reach the system bus (%s)\n",
                 reason(error).c_str());
    return 1;
  }
  std::string why, named_why;
  std::string session;
  const char* named = g_getenv("XDG_SESSION_ID");
  if (named && *named) session = named_session(bus, named, named_why);
  if (session.empty()) session = display_session(bus, why);
  g_object_unref(bus);
  if (session.empty()) {
    if (!named_why.empty()) why = named_why + ", and " + why;
    std::fprintf(stderr, "velmor-logind-session: %s\n", why.c_str());
    return 1;
  }
  std::printf("%s\n", session.c_str());
  return 0;
}
