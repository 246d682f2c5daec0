#include "backends/a11y/accessible.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backends/fltk/FltkBackend.h"
#include "backends/a11y/accessible_tree.h"

namespace velmor::a11y {

using fltk::FltkBackend;

namespace {

// The registry has answered; what is said this soon after its answer still got lost once.
constexpr double kAfterAnswerSeconds = 0.05;
constexpr int kMaxDescriptors = 16;
constexpr double kPaintPollSeconds = 0.005;
constexpr int kMaxPaintPolls = 400;  // two seconds: a window never exposed holds nobody up
constexpr int kAskMs = 500;          // a session bus that does not answer by then has no reader

// The host's windows and controls as the readers see them, read again as each handler ends.
class SaverTree final : public a11y::Tree {
 public:
  explicit SaverTree(FltkBackend& backend) : backend_(backend) {}

  int size() const override { return static_cast<int>(nodes_.size()); }
  const a11y::Node& node(int index) const override { return nodes_[index]; }
  a11y::Box extents(int index) const override;
  void press(int index) override;

  // Reads the host's state; tells the module what changed since the last time, in the order a
  // reader follows: what went, what came, what is in front, its focus, then texts.
  void sync(const a11y::Module& module);
  // A message for the readers at the next sync: on the focused control, or the active window.
  void say(std::string message) { messages_.push_back(std::move(message)); }
  // The text of the one push button of the program's windows.
  std::string buttonText() const;
  const std::string& notice() const { return backend_.host().notice(); }

 private:
  struct Place {
    WindowId window;
    int control;  // -1: the window itself
  };

  std::vector<a11y::Node> read();
  void addNodes();

  FltkBackend& backend_;
  std::vector<a11y::Node> nodes_;  // as the readers were last told
  std::vector<Place> places_;
  int windowsRead_ = 0;
  std::vector<std::string> messages_;
};

void SaverTree::addNodes() {
  const host::Host& host = backend_.host();
  for (; windowsRead_ < host.windowCount(); ++windowsRead_) {
    const WindowId id = windowsRead_;
    const host::WindowState& window = host.window(id);
    const int windowNode = static_cast<int>(nodes_.size());
    a11y::Node made;
    made.role = window.maximized ? a11y::Role::Window : a11y::Role::Alert;
    nodes_.push_back(made);
    places_.push_back({id, -1});
    std::vector<int> nodeOfControl(window.controls.size(), windowNode);
    for (int c = 0; c < static_cast<int>(window.controls.size()); ++c) {
      const ControlDesign& design = *window.controls[c].design;
      a11y::Node control;
      switch (design.kind) {
        case ControlKind::Frame:
          control.role = a11y::Role::Panel;
          break;
        case ControlKind::Label:
          control.role = a11y::Role::Label;
          break;
        case ControlKind::Button:
          control.role = a11y::Role::PushButton;
          control.focusable = true;
          break;
        case ControlKind::Image:
        case ControlKind::Timer:
          continue;
      }
      control.parent = design.parent >= 0 ? nodeOfControl[design.parent] : windowNode;
      nodeOfControl[c] = static_cast<int>(nodes_.size());
      nodes_.push_back(control);
      places_.push_back({id, c});
    }
  }
}

std::vector<a11y::Node> SaverTree::read() {
  const host::Host& host = backend_.host();
  const std::optional<WindowId> front = host.frontWindow();
  std::vector<a11y::Node> now = nodes_;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const auto [id, control] = places_[i];
    const host::WindowState& window = host.window(id);
    const bool showing = window.visible && window.hasNative;
    a11y::Node& node = now[i];
    node.showing = showing;
    if (control < 0) {
      node.name = window.design->caption;
      node.active = showing && front == id;
      continue;
    }
    node.name = window.controls[control].text;
    node.focused = showing && front == id && host.focusControl(id) == control;
    // The push button, which has the focus, carries the window's labels as its description:
    // a reader says a change of it. A window's last texts before it goes are never said.
    if (node.role == a11y::Role::PushButton && showing) {
      node.description.clear();
      for (const host::ControlState& other : window.controls) {
        if (other.design->kind != ControlKind::Label) continue;
        if (!node.description.empty()) node.description += ' ';
        node.description += other.text;
      }
    }
  }
  return now;
}

void SaverTree::sync(const a11y::Module& module) {
  const int before = size();
  addNodes();
  for (int i = before; i < size(); ++i) module.changed(i, a11y::Change::Added);
  std::vector<a11y::Node> now = read();
  const std::vector<a11y::Node> was = nodes_;
  const auto tell = [&](int i, a11y::Change what) {
    nodes_[i] = now[i];
    module.changed(i, what);
  };
  // What goes first, then the texts, then what comes: a reader follows the focus out of the
  // window that goes into the one that comes.
  for (int i = 0; i < size(); ++i) {
    if (was[i].focused && !now[i].focused) tell(i, a11y::Change::Focused);
  }
  for (int i = 0; i < size(); ++i) {
    if (was[i].active && !now[i].active) tell(i, a11y::Change::Active);
  }
  for (int i = 0; i < size(); ++i) {
    if (was[i].showing && !now[i].showing) tell(i, a11y::Change::Showing);
  }
  for (int i = 0; i < size(); ++i) {
    if (was[i].name != now[i].name) {
      nodes_[i].name = now[i].name;
      module.changed(i, a11y::Change::Name);
    }
  }
  for (int i = 0; i < size(); ++i) {
    if (!was[i].showing && now[i].showing) tell(i, a11y::Change::Showing);
  }
  for (int i = 0; i < size(); ++i) {
    if (!was[i].active && now[i].active) tell(i, a11y::Change::Active);
  }
  int focused = -1;
  int active = -1;
  for (int i = 0; i < size(); ++i) {
    if (!was[i].focused && now[i].focused) tell(i, a11y::Change::Focused);
    if (now[i].focused) focused = i;
    if (now[i].active) active = i;
  }
  // Texts said as they change: through the focused control's description (which every reader
  // says) and as an announcement (where the reader takes them).
  for (int i = 0; i < size(); ++i) {
    if (was[i].description == now[i].description) continue;
    nodes_[i].description = now[i].description;
    module.changed(i, a11y::Change::Description);
    if (now[i].showing && !now[i].description.empty()) {
      module.announce(i, now[i].description.c_str());
    }
  }
  const int target = focused >= 0 ? focused : active;
  for (const std::string& message : messages_) {
    if (target < 0) break;
    nodes_[target].description = message;
    module.changed(target, a11y::Change::Description);
    module.announce(target, message.c_str());
  }
  messages_.clear();
}

a11y::Box SaverTree::extents(int index) const {
  const auto [id, control] = places_[index];
  Fl_Window* native = backend_.nativeWindow(id);
  if (!native || !native->shown()) return {};
  // A window is the whole of what is stacked (with the title bar the saver draws where no window
  // manager frames it); its controls lie in its inside.
  const Fl_Window* top = native->top_window();
  if (control < 0) return {top->x(), top->y(), top->w(), top->h()};
  const PixelRect r = backend_.host().widgetPixels(id, control);
  return {native->x_root() + r.x, native->y_root() + r.y, r.width, r.height};
}

void SaverTree::press(int index) {
  const Place place = places_[index];
  FltkBackend* backend = &backend_;
  Fl::add_timeout(
      0.0,
      [](void* data) {
        const std::unique_ptr<std::pair<FltkBackend*, Place>> pressed(
            static_cast<std::pair<FltkBackend*, Place>*>(data));
        pressed->first->host().buttonClicked(pressed->second.window, pressed->second.control);
      },
      new std::pair<FltkBackend*, Place>(backend, place));
}

std::string SaverTree::buttonText() const {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].role == a11y::Role::PushButton) return nodes_[i].name;
  }
  return {};
}

// ---- Loading, and the bridge's connections in FLTK's loop ----

const a11y::Module* module = nullptr;
std::unique_ptr<SaverTree> tree;
bool syncing = false;  // the readers have the tree
std::vector<a11y::PollFd> watched;

void turn();

void onDescriptor(int, void*) {
  turn();
}

void onTimeout(void*) {
  turn();
}

void syncNow(void*) {
  tree->sync(*module);
  turn();
}

void startSyncing(void*) {
  syncing = true;
  syncNow(nullptr);
  Fl::add_check(syncNow, nullptr);
}

// Runs the bridge's ready work, then waits in FLTK's own loop for what it waits for.
void turn() {
  std::array<a11y::PollFd, kMaxDescriptors> fds{};
  int timeoutMs = -1;
  const int n = module->turn(fds.data(), kMaxDescriptors, &timeoutMs);
  const std::vector<a11y::PollFd> now(fds.begin(), fds.begin() + n);
  const auto same = [](const a11y::PollFd& a, const a11y::PollFd& b) {
    return a.fd == b.fd && a.read == b.read && a.write == b.write;
  };
  if (now.size() != watched.size() || !std::equal(now.begin(), now.end(), watched.begin(), same)) {
    for (const a11y::PollFd& fd : watched) Fl::remove_fd(fd.fd);
    for (const a11y::PollFd& fd : now) {
      const int when = (fd.read ? FL_READ : 0) | (fd.write ? FL_WRITE : 0);
      if (when) Fl::add_fd(fd.fd, when, onDescriptor, nullptr);
    }
    watched = now;
  }
  Fl::remove_timeout(onTimeout, nullptr);
  if (timeoutMs >= 0) Fl::add_timeout(timeoutMs / 1000.0, onTimeout, nullptr);
  if (!syncing && module->ready() && !Fl::has_timeout(startSyncing, nullptr)) {
    Fl::add_timeout(kAfterAnswerSeconds, startSyncing, nullptr);
  }
}

bool busOnRootWindow() {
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
bool launcherOnSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!(address && *address) &&
      !(runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0)) {
    return false;
  }
  void* gio = dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (!gio) return false;
  const auto busGet = reinterpret_cast<decltype(&g_bus_get_sync)>(dlsym(gio, "g_bus_get_sync"));
  const auto call = reinterpret_cast<decltype(&g_dbus_connection_call_sync)>(
      dlsym(gio, "g_dbus_connection_call_sync"));
  const auto variant = reinterpret_cast<decltype(&g_variant_new)>(dlsym(gio, "g_variant_new"));
  const auto get = reinterpret_cast<decltype(&g_variant_get)>(dlsym(gio, "g_variant_get"));
  const auto unref = reinterpret_cast<decltype(&g_variant_unref)>(dlsym(gio, "g_variant_unref"));
  if (!busGet || !call || !variant || !get || !unref) return false;
  GDBusConnection* session = busGet(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!session) return false;
  GVariant* reply = call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "NameHasOwner", variant("(s)", "org.a11y.Bus"),
                         nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAskMs, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    get(reply, "(b)", &owned);
    unref(reply);
  }
  return owned;
}

void start(FltkBackend& backend) {
  if (!busOnRootWindow() && !launcherOnSessionBus()) return;
  // The module's libraries first, where the module finds them.
  for (const char* library : {"libgio-2.0.so.0", "libatk-bridge-2.0.so.0"}) {
    if (!dlopen(library, RTLD_NOW | RTLD_GLOBAL)) {
      std::fprintf(stderr, "velmor: no screen reader support: %s\n", dlerror());
      return;
    }
  }
  const std::string path = backend.programDirectory() + "/modules/velmor-atk.so";
  void* loaded = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Entry = const a11y::Module* (*)();
  const auto entry = loaded ? reinterpret_cast<Entry>(dlsym(loaded, "velmor_atk_module")) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "velmor: no screen reader support: %s\n", dlerror());
    return;
  }
  tree = std::make_unique<SaverTree>(backend);
  if (!entry()->start(tree.get(), "1.3")) {
    tree.reset();
    return;
  }
  module = entry();
  turn();
}

// Loading the readers' libraries and meeting the bus takes some milliseconds: only once every
// window shown has been exposed and painted, so that no frame waits for it.
FltkBackend* waiting = nullptr;  // until then
std::vector<::Window> exposed;
int paintPolls = 0;

void startOnceShown(void*) {
  bool painted = true;
  for (Fl_Window* w = Fl::first_window(); w && painted; w = Fl::next_window(w)) {
    painted = std::find(exposed.begin(), exposed.end(), fl_xid(w)) != exposed.end() && !w->damage();
  }
  if (!painted && ++paintPolls < kMaxPaintPolls) {
    Fl::repeat_timeout(kPaintPollSeconds, startOnceShown);
    return;
  }
  FltkBackend& backend = *waiting;
  waiting = nullptr;
  exposed.clear();
  start(backend);
}

}  // namespace

void serveSoon(FltkBackend& backend) {
  waiting = &backend;
  Fl::add_timeout(0.0, startOnceShown);
}

void recorded(SaverEvent event) {
  if (!syncing) return;
  switch (event) {
    case SaverEvent::Stopped:
      tree->say(tree->buttonText() + " pressed");
      break;
    case SaverEvent::Started:
      tree->say("countdown ended");
      break;
    case SaverEvent::StartFailed:
      tree->say(tree->notice());  // the line on the screen
      break;
    case SaverEvent::WindowFailed:
      break;  // the saver ends at once
  }
}

bool xEvent(const XEvent& event) {
  if (waiting && event.type == Expose && event.xexpose.count == 0) {
    exposed.push_back(event.xexpose.window);
  }
  if (!syncing || (event.type != KeyPress && event.type != KeyRelease)) return false;
  XKeyEvent copy = event.xkey;
  std::array<char, 32> text{};
  KeySym keysym = NoSymbol;
  XLookupString(&copy, text.data(), static_cast<int>(text.size() - 1), &keysym, nullptr);
  a11y::KeyEvent key;
  key.pressed = event.type == KeyPress;
  key.state = event.xkey.state;
  key.keysym = static_cast<unsigned>(keysym);
  key.keycode = static_cast<unsigned short>(event.xkey.keycode);
  key.time = static_cast<unsigned>(event.xkey.time);
  key.text = text.data();
  const bool taken = module->key(key);
  turn();
  return taken;
}

}  // namespace velmor::a11y
