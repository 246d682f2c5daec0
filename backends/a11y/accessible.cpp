#include "backends/a11y/accessible.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/fltk/FltkBackend.h"
#include "backends/fltk/glibloop.h"
#include "services/linux/standard_streams.h"

namespace velmor::a11y {

namespace {

// The registry has answered; what is said this soon after its answer still got lost once.
constexpr double kAfterAnswerSeconds = 0.05;
constexpr double kPaintPollSeconds = 0.005;
constexpr int kMaxPaintPolls = 400;  // two seconds: a window never exposed holds nobody up
constexpr int kAskMs = 500;          // a session bus that does not answer by then has no reader

void sayNoSupport(const char* why) {
  stdio::writeDiagnostic(std::string("velmor: no screen reader support: ") +
                         (why ? why : "GIO is missing") + "\n");
}

struct Pressed {
  fltk::FltkBackend* backend;
  WindowId window;
  int control;
};

}  // namespace

ScreenReaders::ScreenReaders(fltk::FltkBackend& backend, fltk::GlibLoop& glib)
    : backend_(backend), glib_(glib) {
  glib_.afterEachDispatch([this] { startSyncingOnceAnswered(); });
}

ScreenReaders::~ScreenReaders() {
  Fl::remove_timeout(startOnceShown, this);
  Fl::remove_timeout(startSyncing, this);
  Fl::remove_check(syncNow, this);
}

Box ScreenReaders::extents(WindowId id, int control) const {
  Fl_Window* native = backend_.nativeWindow(id);
  if (!native || !native->shown()) return {};
  // A window is the whole of what is stacked (with the title bar the saver draws where no window
  // manager frames it, which may lie inside the saver's window); its controls lie in its inside.
  const Fl_Window* top = native->window() ? native->window() : native;
  if (control < 0) return {top->x_root(), top->y_root(), top->w(), top->h()};
  const PixelRect r = backend_.host().widgetPixels(id, control);
  return {native->x_root() + r.x, native->y_root() + r.y, r.width, r.height};
}

void ScreenReaders::press(WindowId window, int control) {
  Fl::add_timeout(
      0.0,
      [](void* data) {
        const std::unique_ptr<Pressed> pressed(static_cast<Pressed*>(data));
        pressed->backend->host().buttonClicked(pressed->window, pressed->control);
      },
      new Pressed{&backend_, window, control});
}

// ---- Loading, and the bridge's connections in FLTK's loop ----

void ScreenReaders::syncNow(void* self) {
  auto* readers = static_cast<ScreenReaders*>(self);
  readers->tree_->sync(*readers->module_);
  readers->glib_.dispatchAndWatch();
}

void ScreenReaders::startSyncing(void* self) {
  static_cast<ScreenReaders*>(self)->syncing_ = true;
  syncNow(self);
  Fl::add_check(syncNow, self);
}

// The bridge sends nothing before the registry's answer, which the loop dispatches.
void ScreenReaders::startSyncingOnceAnswered() {
  if (module_ && !syncing_ && module_->ready() && !Fl::has_timeout(startSyncing, this)) {
    Fl::add_timeout(kAfterAnswerSeconds, startSyncing, this);
  }
}

bool ScreenReaders::busOnRootWindow() const {
  const Atom property = XInternAtom(fl_display, "AT_SPI_BUS", True);
  if (property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found =
      XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), property, 0, 1024, False,
                         XA_STRING, &type, &format, &items, &after, &data) == Success &&
      items > 0;
  if (data) XFree(data);
  return found;
}

// The accessibility bus's launcher owns its name on the session bus. Asked through GIO, loaded
// for the question (the module needs it too); the launcher is never started from here, nor a
// session bus where none is known.
bool ScreenReaders::launcherOnSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!(address && *address) &&
      !(runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)) {
    return false;
  }
  const fltk::Gio* g = glib_.gio();
  if (!g) return false;
  GDBusConnection* session = g->busGetSync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return false;
  GVariant* reply =
      g->callSync(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "NameHasOwner", g->variantNew("(s)", "org.a11y.Bus"), nullptr,
                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskMs, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g->variantGet(reply, "(b)", &owned);
    g->variantUnref(reply);
  }
  return owned;
}

void ScreenReaders::start() {
  if (!busOnRootWindow() && !launcherOnSessionBus()) return;
  // The module's libraries first, where the module finds them: GLib and GIO with the loop.
  if (!glib_.gio() || !dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_GLOBAL)) {
    sayNoSupport(dlerror());
    return;
  }
  // The module lies beside the saver; with that folder unknown it is looked for nowhere else.
  const std::string folder = backend_.programDirectory();
  if (folder.empty()) {
    sayNoSupport("the saver's own folder is not known");
    return;
  }
  const std::string path = folder + "/modules/velmor-atk.so";
  void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Entry = const Module* (*)();
  const auto entry = loaded ? reinterpret_cast<Entry>(dlsym(loaded, "velmor_atk_module")) : nullptr;
  if (!entry) {
    sayNoSupport(dlerror());
    return;
  }
  tree_ = std::make_unique<SaverTree>(backend_.host(), static_cast<Natives&>(*this));
  if (!entry()->start(tree_.get(), "1.3")) {
    tree_.reset();
    return;
  }
  module_ = entry();
  glib_.dispatchAndWatch();
}

// Loading the readers' libraries and meeting the bus takes some milliseconds: only once every
// window shown has been exposed and painted, so that no frame waits for it.
void ScreenReaders::startOnceShown(void* self) {
  auto* readers = static_cast<ScreenReaders*>(self);
  bool painted = true;
  for (Fl_Window* w = Fl::first_window(); w && painted; w = Fl::next_window(w)) {
    painted = std::find(readers->exposed_.begin(), readers->exposed_.end(), fl_xid(w)) !=
                  readers->exposed_.end() &&
              !w->damage();
  }
  if (!painted && ++readers->paintPolls_ < kMaxPaintPolls) {
    Fl::repeat_timeout(kPaintPollSeconds, startOnceShown, self);
    return;
  }
  readers->waiting_ = false;
  readers->exposed_.clear();
  readers->start();
}

void ScreenReaders::serveSoon() {
  waiting_ = true;
  Fl::add_timeout(0.0, startOnceShown, this);
}

void ScreenReaders::recorded(SaverEvent event) {
  if (!syncing_) return;
  switch (event) {
    case SaverEvent::Stopped:
      tree_->say(tree_->buttonText() + " pressed");
      break;
    case SaverEvent::Started:
      tree_->say("countdown ended");
      break;
    case SaverEvent::StartFailed:
      tree_->say(tree_->notice());  // the line on the screen
      break;
    case SaverEvent::WindowFailed:
      break;  // the saver ends at once
  }
}

bool ScreenReaders::xEvent(const XEvent& event) {
  if (waiting_ && event.type == Expose && event.xexpose.count == 0) {
    exposed_.push_back(event.xexpose.window);
  }
  if (!syncing_ || (event.type != KeyPress && event.type != KeyRelease)) return false;
  XKeyEvent copy = event.xkey;
  std::array<char, 32> text{};
  KeySym keysym = NoSymbol;
  XLookupString(&copy, text.data(), static_cast<int>(text.size() - 1), &keysym, nullptr);
  KeyEvent key;
  key.pressed = event.type == KeyPress;
  key.state = event.xkey.state;
  key.keysym = static_cast<unsigned>(keysym);
  key.keycode = static_cast<unsigned short>(event.xkey.keycode);
  key.time = static_cast<unsigned>(event.xkey.time);
  key.text = text.data();
  const bool taken = module_->key(key);
  glib_.dispatchAndWatch();
  return taken;
}

}  // namespace velmor::a11y
