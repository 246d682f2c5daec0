#include "backends/desktops/overview.h"

#include <FL/Fl.H>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "backends/glib/glibloop.h"
#include "backends/x11/wmhints.h"

namespace velmor::desktops {

namespace {

constexpr int kCallTimeoutMs = 500;    // a shell that does not answer by then is left alone
constexpr double kPollSeconds = 0.05;  // the shell's closing animation takes about 0.25 s
constexpr int kMaxPolls = 60;
constexpr double kWatchSeconds = 1.0;  // as often as the countdown ticks
constexpr double kSettleSeconds = 0.4;

}  // namespace

Overview::~Overview() {
  Fl::remove_timeout(watch, this);
  Fl::remove_timeout(askAgain, this);
  Fl::remove_timeout(settled, this);
}

void Overview::finished() {
  step_ = Step::Idle;
  if (reactivate_) reactivate_();
  // The shell restacks its windows once its closing animation is over: once more then.
  Fl::add_timeout(kSettleSeconds, settled, this);
}

void Overview::settled(void* self) {
  auto* overview = static_cast<Overview*>(self);
  if (overview->reactivate_) overview->reactivate_();
}

void Overview::askAgain(void* self) {
  static_cast<Overview*>(self)->ask();
}

// The reply to a Get of OverviewActive: whether it is open (false on any failure).
void Overview::onActive(GAsyncResult* result) {
  const glib::Gio& g = *glib_.gio();
  GError* error = nullptr;
  GVariant* reply = g.callFinish(bus_, result, &error);
  bool active = false;
  if (reply) {
    GVariant* value = nullptr;
    g.variantGet(reply, "(v)", &value);
    active = g.variantIsOfType(value, G_VARIANT_TYPE_BOOLEAN) && g.variantGetBoolean(value);
    g.variantUnref(value);
    g.variantUnref(reply);
  }
  if (error) g.errorFree(error);
  if (step_ == Step::Asking) {
    if (!active) {
      step_ = Step::Idle;
      return;
    }
    step_ = Step::Closing;
    g.call(
        bus_, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
        g.variantNew("(ssv)", "org.gnome.Shell", "OverviewActive", g.variantNewBoolean(FALSE)),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
        [](GObject*, GAsyncResult* set, gpointer self) {
          static_cast<Overview*>(self)->onClosed(set);
        },
        this);
    glib_.dispatchAndWatch();
  } else if (step_ == Step::Polling) {
    if (active && ++polls_ < kMaxPolls) {
      Fl::add_timeout(kPollSeconds, askAgain, this);
    } else {
      finished();
    }
  }
}

// The reply to the Set that closes it; then asked again until the shell says it is closed.
void Overview::onClosed(GAsyncResult* result) {
  const glib::Gio& g = *glib_.gio();
  GError* failed = nullptr;
  GVariant* done = g.callFinish(bus_, result, &failed);
  if (done) g.variantUnref(done);
  if (failed) g.errorFree(failed);
  if (!done) {
    step_ = Step::Idle;
    return;
  }
  step_ = Step::Polling;
  polls_ = 0;
  Fl::add_timeout(kPollSeconds, askAgain, this);
}

// Asks the shell whether its overview is open, once the bus is there.
void Overview::ask() {
  if (busState_ != Bus::Ready) return;
  const glib::Gio& g = *glib_.gio();
  if (step_ == Step::Idle) step_ = Step::Asking;
  g.call(
      bus_, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
      g.variantNew("(ss)", "org.gnome.Shell", "OverviewActive"), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
      [](GObject*, GAsyncResult* result, gpointer self) {
        static_cast<Overview*>(self)->onActive(result);
      },
      this);
  glib_.dispatchAndWatch();
}

// The session bus, only where one is there to be found: GIO would otherwise try to start one.
void Overview::connect() {
  if (busState_ != Bus::Unasked) return;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool known = (address && *address) ||
                     (runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
  if (!known) {
    busState_ = Bus::Absent;
    return;
  }
  busState_ = Bus::Waiting;
  glib_.gio()->busGet(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Overview*>(data);
        const glib::Gio& g = *self->glib_.gio();
        GError* error = nullptr;
        self->bus_ = g.busGetFinish(result, &error);
        if (error) g.errorFree(error);
        self->busState_ = self->bus_ ? Bus::Ready : Bus::Absent;
        if (self->step_ == Step::Idle) self->ask();
      },
      this);
  glib_.dispatchAndWatch();
}

void Overview::watch(void* self) {
  auto* overview = static_cast<Overview*>(self);
  if (overview->step_ == Step::Idle) overview->ask();
  Fl::repeat_timeout(kWatchSeconds, watch, self);
}

void Overview::keepClosed(std::function<void()> reactivate) {
  if (!underGnomeShell_) {
    underGnomeShell_ = x11::windowManagerName() == "GNOME Shell" && glib_.gio();
  }
  if (!*underGnomeShell_) return;
  reactivate_ = std::move(reactivate);
  if (busState_ == Bus::Unasked) {
    connect();
    Fl::add_timeout(kWatchSeconds, watch, this);
  } else if (step_ == Step::Idle) {
    ask();
  }
}

}  // namespace velmor::desktops
