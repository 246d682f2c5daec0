// velmor-gnome-idle: starts the saver when GNOME says the user has been idle.
//
//   velmor-gnome-idle --idle-seconds N -- SAVER [ARG...]
//
// GNOME's compositor keeps the idle time itself and offers it only on D-Bus, as
// org.gnome.Mutter.IdleMonitor, so on GNOME (Wayland or X11) this program is the idle watch.
// Everything arrives as a watch on one GLib main loop: the monitor's WatchFired signal, its name
// owner coming and going, the session manager's InhibitorRemoved signal, the saver's end (a child
// watch), the session bus closing and SIGTERM. Nothing wakes it while it waits. It ends with
// the session: when the session bus closes, on SIGTERM, and on Wayland when the compositor leaves
// the bus; a saver it started gets SIGTERM then. GNOME on X11 restarts its shell in place, so
// there it waits for the monitor to come back and adds its watches again.
//
// One idle period starts at most one saver, and one saver runs at a time: once the idle watch
// has fired, the next fire counts only after the user has come back (a user-active watch). While
// the session inhibits idle (a video call, a presentation) the saver is not started; if that
// inhibitor goes away while the user is still idle, the saver starts then: the user left during
// the call and is still away.
#include <gio/gio.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "services/linux/standard_streams.h"

namespace {

constexpr const char* kMonitorName = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kMonitorPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kMonitorInterface = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kManagerName = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kManagerInterface = "org.gnome.SessionManager";
constexpr guint32 kInhibitIdle = 8;  // the session manager's flag for "do not treat as idle"
// A call that gets no answer must not hold the saver back for D-Bus's default 25 s.
constexpr int kCallTimeoutMs = 5000;
// How long the monitor may be missing (not yet there, or gone with a shell that restarts) before
// the session log hears of it: GNOME Shell owns it within seconds of starting.
constexpr guint kMonitorPatienceS = 20;
constexpr const char* kUsage = "usage: velmor-gnome-idle --idle-seconds N -- SAVER [ARG...]";

void say(const char* format, ...) G_GNUC_PRINTF(1, 2);
void say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string line = "velmor-gnome-idle: ";
  char* text = g_strdup_vprintf(format, args);
  va_end(args);
  line += text;
  line += '\n';
  g_free(text);
  std::fputs(line.c_str(), stderr);  // one write, so that lines of the saver's never cut in
}

struct Options {
  guint64 idle_ms = 0;
  std::vector<char*> saver;  // argv for g_spawn_async, ending in nullptr
};

std::optional<guint64> seconds_from(const char* text) {
  if (!*text) return std::nullopt;
  guint64 seconds = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    seconds = seconds * 10 + guint64(*c - '0');
    if (seconds > G_MAXUINT64 / 1000) return std::nullopt;  // the monitor counts milliseconds
  }
  if (seconds == 0) return std::nullopt;
  return seconds;
}

// The options, or a one-line reason they are wrong.
std::optional<Options> parse(int argc, char** argv, std::string& error) {
  auto wrong = [&error](std::string why) {
    error = std::move(why);
    return std::optional<Options>();
  };
  Options options;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const char* value = nullptr;
    if (std::strcmp(argv[i], "--idle-seconds") == 0) {
      if (i + 1 == argc) return wrong("--idle-seconds needs a value");
      value = argv[++i];
    } else if (std::strncmp(argv[i], "--idle-seconds=", 15) == 0) {
      value = argv[i] + 15;
    } else {
      return wrong(std::string("unknown argument \"") + argv[i] + "\"");
    }
    auto seconds = seconds_from(value);
    if (!seconds)
      return wrong(std::string("--idle-seconds wants a whole number of seconds from 1, not \"") +
                   value + "\"");
    options.idle_ms = *seconds * 1000;
  }
  if (options.idle_ms == 0) return wrong("--idle-seconds is missing");
  if (i + 1 >= argc) return wrong("no saver to start after --");
  options.saver.assign(argv + i + 1, argv + argc);
  options.saver.push_back(nullptr);
  return options;
}

struct Watcher {
  Options options;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;

  // The monitor's current owner, and what this program has asked of it. Its watches die with
  // it, so all of this is forgotten when it goes.
  std::string owner;
  GCancellable* owner_calls = nullptr;
  guint fired_subscription = 0;
  std::optional<guint32> idle_watch, active_watch;

  // An idle period was counted; the next one counts only once the user is back.
  bool waiting_for_return = false;
  bool held_by_inhibitor = false;  // ... and it started nothing because idle was inhibited
  bool checking = false;           // an IsInhibited call is on its way
  GPid saver = 0;
  bool told_no_manager = false;
  bool wayland = false;  // in a Wayland session, whose compositor serves the monitor
  guint patience = 0;    // the timeout that says the monitor is missing
  int exit_code = 0;
};

void add_user_active_watch(Watcher& w);

bool is_cancelled(GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

void end(Watcher& w, int code) {
  if (w.saver) kill(w.saver, SIGTERM);  // the session is over: so is its saver
  w.exit_code = code;
  g_main_loop_quit(w.loop);
}

void on_saver_ended(GPid pid, gint status, gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  GError* error = nullptr;
  if (!g_spawn_check_wait_status(status, &error)) {
    say("the saver (pid %d) ended: %s", int(pid), error->message);
    g_error_free(error);
  }
  g_spawn_close_pid(pid);
  w.saver = 0;
}

void start_saver(Watcher& w) {
  GError* error = nullptr;
  // The environment and the standard descriptors pass through as they are; GLib closes the rest.
  auto flags = GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH);
  if (!g_spawn_async(nullptr, w.options.saver.data(), nullptr, flags, nullptr, nullptr, &w.saver,
                     &error)) {
    say("cannot start %s: %s", w.options.saver[0], error->message);
    g_error_free(error);
    w.saver = 0;
    return;
  }
  say("idle: started %s (pid %d)", w.options.saver[0], int(w.saver));
  g_child_watch_add(w.saver, on_saver_ended, &w);
}

void on_inhibited_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  w.checking = false;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  gboolean inhibited = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &inhibited);
    g_variant_unref(reply);
    w.told_no_manager = false;
  } else {
    // Without a session manager (or one that cannot say) nothing inhibits idle.
    if (!w.told_no_manager)
      say("cannot ask %s whether idle is inhibited (%s); treating it as not inhibited",
          kManagerName, error->message);
    w.told_no_manager = true;
    g_error_free(error);
  }
  if (!w.waiting_for_return || w.saver) return;  // the user came back while we asked
  w.held_by_inhibitor = inhibited;
  if (inhibited)
    say("idle, but the session inhibits idle: not starting the saver");
  else
    start_saver(w);
}

void check_inhibitors_then_start(Watcher& w) {
  if (w.checking) return;
  w.checking = true;
  g_dbus_connection_call(w.bus, kManagerName, kManagerPath, kManagerInterface, "IsInhibited",
                         g_variant_new("(u)", kInhibitIdle), G_VARIANT_TYPE("(b)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                         on_inhibited_reply, &w);
}

void on_idle(Watcher& w) {
  if (w.waiting_for_return || w.saver) return;  // this idle period has had its turn
  w.waiting_for_return = true;
  add_user_active_watch(w);
  check_inhibitors_then_start(w);
}

void on_user_active(Watcher& w) {
  w.waiting_for_return = false;
  w.held_by_inhibitor = false;
}

void on_inhibitor_removed(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant*, gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  // Still idle since the fire that the inhibitor held back: that idle period has its turn now.
  if (w.waiting_for_return && w.held_by_inhibitor && !w.saver) check_inhibitors_then_start(w);
}

void on_watch_fired(GDBusConnection*, const char*, const char*, const char*, const char*,
                    GVariant* parameters, gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  guint32 id = 0;
  g_variant_get(parameters, "(u)", &id);
  if (w.idle_watch == id) {
    on_idle(w);
  } else if (w.active_watch == id) {
    w.active_watch.reset();  // a user-active watch fires once and is gone
    on_user_active(w);
  }
}

// Adds a watch on the current owner; `store` receives its id unless the owner went meanwhile.
void add_watch(Watcher& w, const char* method, GVariant* parameters,
               std::optional<guint32> Watcher::*store) {
  struct Pending {
    Watcher* w;
    std::optional<guint32> Watcher::*store;
    std::string method;
  };
  g_dbus_connection_call(
      w.bus, w.owner.c_str(), kMonitorPath, kMonitorInterface, method, parameters,
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, w.owner_calls,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          guint32 id = 0;
          g_variant_get(reply, "(u)", &id);
          g_variant_unref(reply);
          pending->w->*pending->store = id;
          if (pending->store == &Watcher::idle_watch)
            say("watching for %" G_GUINT64_FORMAT " s of idle", pending->w->options.idle_ms / 1000);
        } else {
          if (!is_cancelled(error))
            say("%s.%s failed: %s", kMonitorInterface, pending->method.c_str(), error->message);
          g_error_free(error);
        }
        delete pending;
      },
      new Pending{&w, store, method});
}

void add_user_active_watch(Watcher& w) {
  if (w.owner.empty() || w.active_watch) return;
  add_watch(w, "AddUserActiveWatch", nullptr, &Watcher::active_watch);
}

// Says once, after a while without the monitor, that nothing starts the saver until it comes.
void wait_patiently(Watcher& w) {
  if (w.patience) return;
  w.patience = g_timeout_add_seconds(
      kMonitorPatienceS,
      [](gpointer data) {
        static_cast<Watcher*>(data)->patience = 0;
        say("no %s on the session bus for %u s: this session's idle time cannot be watched and "
            "Velmor will not start on idle until it appears; still waiting for it",
            kMonitorName, kMonitorPatienceS);
        return G_SOURCE_REMOVE;
      },
      &w);
}

void on_monitor_appeared(GDBusConnection*, const char*, const char* owner, gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  if (w.patience) g_source_remove(w.patience);
  w.patience = 0;
  w.owner = owner;
  w.owner_calls = g_cancellable_new();
  // Subscribed before the watch is added, so that no fire can come in between.
  w.fired_subscription = g_dbus_connection_signal_subscribe(
      w.bus, owner, kMonitorInterface, "WatchFired", kMonitorPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_watch_fired, &w, nullptr);
  add_watch(w, "AddIdleWatch", g_variant_new("(t)", w.options.idle_ms), &Watcher::idle_watch);
  if (w.waiting_for_return) add_user_active_watch(w);
}

void on_monitor_vanished(GDBusConnection* bus, const char*, gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  if (bus && g_dbus_connection_is_closed(bus)) return;  // the session ends: said elsewhere
  if (w.owner.empty()) {
    say("waiting for %s on the session bus", kMonitorName);
    wait_patiently(w);
    return;
  }
  // The Wayland compositor is the session: once it is gone, nothing comes back, and a user bus
  // that outlives the session must not keep this program waiting into the next one.
  if (w.wayland) {
    say("%s went away with the Wayland compositor: the session is over, ending", kMonitorName);
    end(w, 0);
    return;
  }
  // GNOME on X11 restarts its shell in place.
  say("%s went away; its watches are added again when it comes back", kMonitorName);
  g_dbus_connection_signal_unsubscribe(w.bus, w.fired_subscription);
  g_cancellable_cancel(w.owner_calls);
  g_clear_object(&w.owner_calls);
  w.owner.clear();
  w.idle_watch.reset();
  w.active_watch.reset();
  wait_patiently(w);
}

void on_bus_closed(GDBusConnection*, gboolean, GError*, gpointer data) {
  say("the session bus is gone: ending");
  end(*static_cast<Watcher*>(data), 0);
}

gboolean on_signal(gpointer data) {
  end(*static_cast<Watcher*>(data), 0);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any connection: none may take the number of a closed standard descriptor.
  velmor::stdio::openStandardDescriptors();
  std::string error;
  auto options = parse(argc, argv, error);
  if (!options) {
    say("%s (%s)", error.c_str(), kUsage);
    return 2;
  }
  Watcher w;
  w.options = std::move(*options);
  const char* wayland_display = g_getenv("WAYLAND_DISPLAY");
  w.wayland = wayland_display && *wayland_display;

  GError* bus_error = nullptr;
  w.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (!w.bus) {
    say("cannot reach the session bus: %s", bus_error->message);
    g_error_free(bus_error);
    return 1;
  }
  // The bus closing is the session ending: this program ends its saver first, then itself.
  g_dbus_connection_set_exit_on_close(w.bus, FALSE);
  g_signal_connect(w.bus, "closed", G_CALLBACK(on_bus_closed), &w);

  w.loop = g_main_loop_new(nullptr, FALSE);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_signal, &w);
  g_dbus_connection_signal_subscribe(w.bus, kManagerName, kManagerInterface, "InhibitorRemoved",
                                     kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_inhibitor_removed, &w, nullptr);
  g_bus_watch_name_on_connection(w.bus, kMonitorName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                 on_monitor_appeared, on_monitor_vanished, &w, nullptr);
  g_main_loop_run(w.loop);
  return w.exit_code;
}
