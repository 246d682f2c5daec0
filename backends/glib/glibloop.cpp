/*
 * Runs GLib's default main context inside FLTK's loop, with GIO loaded by name when first needed.
 * dispatchAndWatch() dispatches what is ready without blocking, then watch() gives FLTK the
 * context's descriptors and next timeout, and their callbacks lead back to dispatchAndWatch().
 * FLTK knows only what the last run reported, so code on this thread that adds a source outside a
 * dispatch has to call dispatchAndWatch() afterwards.
 */
#include "backends/glib/glibloop.h"

#include <FL/Fl.H>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>

namespace velmor::glib {

namespace {

// Rounds of dispatching in one call; what is still ready after them runs from the next.
constexpr int kMostRounds = 64;
constexpr int kAfterFailedPollMs = 10;  // poll() was interrupted: looked at again soon

template <typename Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

}  // namespace

// FLTK holds this object's address as callback data, so the watches and the timeout must go with
// it.
GlibLoop::~GlibLoop() {
  for (const Watch& watch : watched_) Fl::remove_fd(watch.fd);
  Fl::remove_timeout(onTimeout, this);
}

// The lookup happens once and a failure is remembered: later calls return null without another
// dlopen().
const Gio* GlibLoop::gio() {
  if (looked_) return loaded_ ? &gio_ : nullptr;
  looked_ = true;
  void* library = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
  Gio& g = gio_;
  // The chain stops at the first name not found and leaves the later pointers unset, so the table
  // is handed out only when it is complete.
  loaded_ = library && find(library, "g_bus_get", g.busGet) &&
            find(library, "g_bus_get_finish", g.busGetFinish) &&
            find(library, "g_bus_get_sync", g.busGetSync) &&
            find(library, "g_error_free", g.errorFree) &&
            find(library, "g_dbus_connection_call", g.call) &&
            find(library, "g_dbus_connection_call_finish", g.callFinish) &&
            find(library, "g_dbus_connection_call_sync", g.callSync) &&
            find(library, "g_variant_new", g.variantNew) &&
            find(library, "g_variant_new_boolean", g.variantNewBoolean) &&
            find(library, "g_variant_unref", g.variantUnref) &&
            find(library, "g_variant_get", g.variantGet) &&
            find(library, "g_variant_is_of_type", g.variantIsOfType) &&
            find(library, "g_variant_get_boolean", g.variantGetBoolean) &&
            find(library, "g_main_context_default", g.contextDefault) &&
            find(library, "g_main_context_acquire", g.contextAcquire) &&
            find(library, "g_main_context_prepare", g.contextPrepare) &&
            find(library, "g_main_context_query", g.contextQuery) &&
            find(library, "g_main_context_check", g.contextCheck) &&
            find(library, "g_main_context_dispatch", g.contextDispatch);
  return loaded_ ? &gio_ : nullptr;
}

void GlibLoop::dispatchAndWatch() {
  if (dispatching_) {  // a callback dispatched from here: the running call goes round once more
    again_ = true;
    return;
  }
  const Gio* g = gio();
  if (!g) return;
  GMainContext* context = g->contextDefault();
  // For good: a reply that GDBus's own thread hands to the context then wakes its descriptor.
  // Only its owner may run it; this thread is the only one that asks.
  if (!owned_ && !(owned_ = g->contextAcquire(context))) return;
  dispatching_ = true;
  std::vector<GPollFD> fds(8);
  gint timeout = -1;
  for (int round = 0;; ++round) {
    again_ = false;
    gint priority = 0;
    g->contextPrepare(context, &priority);
    for (;;) {
      // The query returns how many descriptors there are, even when the array is too small. With
      // 11 of them and room for 8, the vector grows to 11 and the second query fits; with 3 it
      // shrinks to 3, so no unused entry is polled.
      const gint n =
          g->contextQuery(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()));
      const bool fitted = n <= static_cast<gint>(fds.size());
      fds.resize(static_cast<std::size_t>(n));
      if (fitted) break;
    }
    std::vector<pollfd> polled;
    for (const GPollFD& fd : fds) polled.push_back({fd.fd, static_cast<short>(fd.events), 0});
    // A zero timeout only looks; the waiting is left to FLTK's loop.
    const bool pollFailed = poll(polled.data(), polled.size(), 0) < 0;  // EINTR: a signal came
    for (std::size_t i = 0; i < fds.size(); ++i) {
      fds[i].revents = pollFailed ? 0 : static_cast<gushort>(polled[i].revents);
    }
    const bool ready =
        g->contextCheck(context, priority, fds.data(), static_cast<gint>(fds.size()));
    if (ready) g->contextDispatch(context);
    if (pollFailed) timeout = kAfterFailedPollMs;
    // After a dispatch comes another round, since the callbacks may have changed the sources. The
    // descriptors and timeout that leave the loop here are therefore from a round that dispatched
    // nothing.
    if (!ready && !again_) break;
    if (round + 1 == kMostRounds) {
      // Zero brings FLTK back here at once, but lets its loop run in between.
      timeout = 0;
      break;
    }
  }
  dispatching_ = false;
  watch(fds, timeout);
  // `dispatching_` is already cleared, so a function here that calls dispatchAndWatch() starts a
  // full nested run, this list included.
  for (const std::function<void()>& then : afterDispatch_) then();
}

void GlibLoop::watch(const std::vector<GPollFD>& fds, int timeoutMs) {
  std::vector<Watch> now;
  for (const GPollFD& fd : fds) {
    // A hang-up or an error counts as readable, so that the context gets to see it.
    const int when = ((fd.events & (G_IO_IN | G_IO_PRI | G_IO_HUP | G_IO_ERR)) ? FL_READ : 0) |
                     ((fd.events & G_IO_OUT) ? FL_WRITE : 0);
    if (!when) continue;
    // One watch a descriptor, as FLTK keeps them.
    const auto same =
        std::find_if(now.begin(), now.end(), [&](const Watch& w) { return w.fd == fd.fd; });
    if (same != now.end()) {
      // Descriptor 5 listed once for input and once for output becomes one watch for FL_READ |
      // FL_WRITE.
      same->when |= when;
    } else {
      now.push_back({fd.fd, when});
    }
  }
  // An unchanged set keeps its registrations; otherwise all old watches go before the new ones are
  // added.
  if (now != watched_) {
    for (const Watch& w : watched_) Fl::remove_fd(w.fd);
    for (const Watch& w : now) Fl::add_fd(w.fd, w.when, onReady, this);
    watched_ = std::move(now);
  }
  Fl::remove_timeout(onTimeout, this);
  // A negative timeout means that GLib has nothing timed to wait for, so only descriptors wake it;
  // 250 ms becomes 0.25 s.
  if (timeoutMs >= 0) Fl::add_timeout(timeoutMs / 1000.0, onTimeout, this);
}

void GlibLoop::onReady(int, void* self) {
  static_cast<GlibLoop*>(self)->dispatchAndWatch();
}

void GlibLoop::onTimeout(void* self) {
  static_cast<GlibLoop*>(self)->dispatchAndWatch();
}

}  // namespace velmor::glib
