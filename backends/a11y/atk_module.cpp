// velmor-atk.so: the saver's windows and controls as ATK objects, served on the accessibility bus
// by the AT-SPI bridge. FLTK 1.3 has no ATK support of its own, so this module is the toolkit's
// part: the application root, the objects with their states, extents and the button's action, the
// listeners the bridge registers for events and keys. It links none of its libraries: the saver
// loads GLib, ATK and the bridge first (see accessible.cpp), so that neither its start nor its
// package depends on them where no reader runs.

#define ATK_DISABLE_DEPRECATION_WARNINGS
#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

#include "backends/a11y/accessible_tree.h"

namespace a11y = velmor::a11y;

namespace {

// Borrowed from start()'s caller, which has to keep it alive: the callbacks below read it without
// a null test, so none may run before start() has set it.
a11y::Tree* tree = nullptr;
// A copy, because getToolkitVersion() hands out a pointer into it long after start()'s argument
// may be gone.
std::string toolkitVersion;
AtkObject* root = nullptr;
// Entry i stands for tree node i. Nodes are never removed, so this only grows, and it keeps the
// reference that g_object_new() gave.
std::vector<AtkObject*> objects;  // by node
// Goes from false to true once and is never reset.
bool registryAnswered = false;

// ---- The objects ----

struct VelmorNode {
  // Has to stay the first member: GObject treats a pointer to the instance as a pointer to its
  // parent struct, and the casts here rely on that.
  AtkObject parent;
  int index;
};
struct VelmorNodeClass {
  AtkObjectClass parent;
};

const a11y::Node& nodeOf(gpointer object) {
  return tree->node(reinterpret_cast<VelmorNode*>(object)->index);
}
int indexOf(gpointer object) {
  return reinterpret_cast<VelmorNode*>(object)->index;
}

// Walks the objects made so far, not tree->size(), so a node without an object is never handed
// out. The result is in node order, and -1 asks for the windows. With node parents -1, 0, 0, -1,
// childrenOf(0) gives {1, 2} and childrenOf(-1) gives {0, 3}.
std::vector<int> childrenOf(int parent) {
  std::vector<int> children;
  for (int i = 0; i < static_cast<int>(objects.size()); ++i) {
    if (tree->node(i).parent == parent) children.push_back(i);
  }
  return children;
}

AtkRole atkRole(a11y::Role role) {
  switch (role) {
    case a11y::Role::Window:
      return ATK_ROLE_WINDOW;
    case a11y::Role::Alert:
      return ATK_ROLE_ALERT;
    case a11y::Role::Panel:
      return ATK_ROLE_PANEL;
    case a11y::Role::Label:
      return ATK_ROLE_LABEL;
    case a11y::Role::PushButton:
      return ATK_ROLE_PUSH_BUTTON;
  }
  // The switch has no default, so that a compiler which warns about unhandled enum values points
  // here when a role is added.
  return ATK_ROLE_UNKNOWN;
}

gint nodeChildCount(AtkObject* object) {
  return static_cast<gint>(childrenOf(indexOf(object)).size());
}

// ATK's ref_child gives the caller a reference of its own, hence the g_object_ref(); without it
// the caller's unref would eat the one held in `objects`.
AtkObject* nodeChild(AtkObject* object, gint i) {
  const std::vector<int> children = childrenOf(indexOf(object));
  if (i < 0 || i >= static_cast<gint>(children.size())) return nullptr;
  return ATK_OBJECT(g_object_ref(objects[children[i]]));
}

// For a window the parent is -1, so its place among all the windows comes out. With node parents
// -1, 0, 0, -1, node 2 gives 1 and so does node 3.
gint nodeIndexInParent(AtkObject* object) {
  const std::vector<int> siblings = childrenOf(nodeOf(object).parent);
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i] == indexOf(object)) return static_cast<gint>(i);
  }
  return -1;
}

// Built afresh from the node at each call and owned by the caller. No state is cached in the
// object, so the node has to be up to date before a state change is signalled, or a reader that
// asks back gets the old answer.
AtkStateSet* nodeStates(AtkObject* object) {
  AtkStateSet* states = atk_state_set_new();
  const a11y::Node& node = nodeOf(object);
  atk_state_set_add_state(states, ATK_STATE_ENABLED);
  atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
  if (node.showing) {
    atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    atk_state_set_add_state(states, ATK_STATE_SHOWING);
  }
  if (node.active) atk_state_set_add_state(states, ATK_STATE_ACTIVE);
  if (node.focusable) {
    atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
    atk_state_set_add_state(states, ATK_STATE_DEFAULT);
  }
  if (node.focused) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
  return states;
}

// The tree's boxes are in screen pixels; for the other coordinate types the box of an origin node
// is subtracted. A button at (130, 240) in a window at (100, 200) comes out as (30, 40) relative
// to that window.
void componentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coordinates) {
  const int index = indexOf(component);
  const a11y::Box box = tree->extents(index);
  *x = box.x;
  *y = box.y;
  *width = box.width;
  *height = box.height;
  int origin = -1;
  // A window has parent -1, so no origin is set and it keeps its screen position.
  if (coordinates == ATK_XY_PARENT) origin = tree->node(index).parent;
  if (coordinates == ATK_XY_WINDOW) {
    // Climbs to the node without a parent. A window is its own origin here and ends up at (0, 0).
    for (origin = index; tree->node(origin).parent >= 0;) origin = tree->node(origin).parent;
  }
  if (origin >= 0) {
    const a11y::Box from = tree->extents(origin);
    *x -= from.x;
    *y -= from.y;
  }
}

AtkLayer componentLayer(AtkComponent* component) {
  return nodeOf(component).parent < 0 ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

// Only these two entries are filled in; the rest of the interface keeps what ATK put there.
void componentInterface(gpointer g, gpointer) {
  auto* iface = static_cast<AtkComponentIface*>(g);
  iface->get_extents = componentExtents;
  iface->get_layer = componentLayer;
}

// TRUE means the press was handed over, not that it has been carried out: the saver's handler runs
// later, from its own loop. A node that is not showing refuses, so a reader holding on to an old
// object cannot press a button that has gone.
gboolean actionDo(AtkAction* action, gint i) {
  if (i != 0 || !nodeOf(action).showing) return FALSE;
  tree->press(indexOf(action));
  return TRUE;
}
gint actionCount(AtkAction*) {
  return 1;
}
const gchar* actionName(AtkAction*, gint i) {
  return i == 0 ? "click" : nullptr;
}

void actionInterface(gpointer g, gpointer) {
  auto* iface = static_cast<AtkActionIface*>(g);
  iface->do_action = actionDo;
  iface->get_n_actions = actionCount;
  iface->get_name = actionName;
  iface->get_localized_name = actionName;
}

// There is nothing to fill in. The interface is added for its signals: changed() emits "create",
// "destroy", "activate" and "deactivate" by name, which needs a type that has them.
void windowInterface(gpointer, gpointer) {}

// Name, description, role and parent are not overridden: ATK stores those in the object, and
// addObjects() and changed() set them there.
void nodeClassInit(gpointer klass, gpointer) {
  auto* atk = static_cast<AtkObjectClass*>(klass);
  atk->get_n_children = nodeChildCount;
  atk->ref_child = nodeChild;
  atk->get_index_in_parent = nodeIndexInParent;
  atk->ref_state_set = nodeStates;
}

// One type for every node: a window, a label or a button. Every one has extents; the bridge
// offers only the action of a node whose role is a push button, and the window signals only
// come from windows.
GType nodeType() {
  // A type name can be registered only once in a process, so the work sits in the initializer of a
  // static and later calls return the same type.
  static GType type = [] {
    // By position: class size, base init and finalize, class init, class finalize and data,
    // instance size, preallocation, instance init, value table. Both sizes have to be those of the
    // structs above, or GObject allocates too little.
    const GTypeInfo info{sizeof(VelmorNodeClass), nullptr, nullptr, nodeClassInit, nullptr, nullptr,
                         sizeof(VelmorNode),      0,       nullptr, nullptr};
    const GType made =
        g_type_register_static(ATK_TYPE_OBJECT, "VelmorNode", &info, static_cast<GTypeFlags>(0));
    const GInterfaceInfo component{componentInterface, nullptr, nullptr};
    g_type_add_interface_static(made, ATK_TYPE_COMPONENT, &component);
    const GInterfaceInfo action{actionInterface, nullptr, nullptr};
    g_type_add_interface_static(made, ATK_TYPE_ACTION, &action);
    const GInterfaceInfo window{windowInterface, nullptr, nullptr};
    g_type_add_interface_static(made, ATK_TYPE_WINDOW, &window);
    return made;
  }();
  return type;
}

// ---- The application: ATK's root, whose children are the windows ----

gint rootChildCount(AtkObject*) {
  return static_cast<gint>(childrenOf(-1).size());
}
// `i` counts windows, not nodes: with node parents -1, 0, 0, -1, child 1 is node 3.
AtkObject* rootChild(AtkObject*, gint i) {
  const std::vector<int> windows = childrenOf(-1);
  if (i < 0 || i >= static_cast<gint>(windows.size())) return nullptr;
  return ATK_OBJECT(g_object_ref(objects[windows[i]]));
}

// Registers its type at each call, without the static guard of nodeType(), so it may run only once
// per process; start() is the one caller.
AtkObject* makeRoot() {
  static const GTypeInfo info{sizeof(AtkObjectClass),
                              nullptr,
                              nullptr,
                              [](gpointer klass, gpointer) {
                                auto* atk = static_cast<AtkObjectClass*>(klass);
                                atk->get_n_children = rootChildCount;
                                atk->ref_child = rootChild;
                              },
                              nullptr,
                              nullptr,
                              sizeof(AtkObject),
                              0,
                              nullptr,
                              nullptr};
  const GType type = g_type_register_static(ATK_TYPE_OBJECT, "VelmorApplication", &info,
                                            static_cast<GTypeFlags>(0));
  auto* app = ATK_OBJECT(g_object_new(type, nullptr));
  atk_object_set_role(app, ATK_ROLE_APPLICATION);
  atk_object_set_name(app, "Velmor");
  return app;
}

AtkObject* getRoot() {
  return root;
}
const gchar* toolkitName() {
  return "FLTK";
}
const gchar* getToolkitVersion() {
  return toolkitVersion.c_str();
}

// ---- What the bridge listens to ----

// "toolkit:AtkType:signal" becomes an emission hook on that ATK signal, as every ATK toolkit
// does it; the older "window:create" form is refused, so that the bridge listens to AtkWindow's
// own signals.
struct Hook {
  guint signal;
  gulong id;
};
// An id is a position plus one, which leaves 0 free to mean "not registered". Entries are
// therefore never erased, since that would shift the later ids.
std::vector<Hook> hooks;  // by listener id - 1

// "Gtk:AtkObject:children-changed" splits into three parts, of which the first is ignored;
// "window:create" gives two and returns 0. An unknown type or signal returns 0 as well.
guint addEventListener(GSignalEmissionHook listener, const gchar* eventType) {
  gchar** parts = g_strsplit(eventType, ":", 3);
  guint id = 0;
  if (g_strv_length(parts) == 3) {
    const GType type = g_type_from_name(parts[1]);
    // Signals come into being when their class or interface is initialized, so g_signal_lookup()
    // could miss them before that. The reference taken here is kept for good.
    if (type && G_TYPE_IS_INTERFACE(type)) g_type_default_interface_ref(type);
    if (type && G_TYPE_IS_CLASSED(type)) g_type_class_ref(type);
    const guint signal = type ? g_signal_lookup(parts[2], type) : 0;
    if (signal) {
      // Detail 0 catches every detail of the signal, "children-changed::add" included. The hook
      // owns the copy of the event type and frees it when it is removed.
      const gulong hook =
          g_signal_add_emission_hook(signal, 0, listener, g_strdup(eventType), g_free);
      hooks.push_back({signal, hook});
      id = static_cast<guint>(hooks.size());
    }
  }
  g_strfreev(parts);
  return id;
}

// Clearing the hook's id marks the slot as used up, so removing the same listener twice does
// nothing.
void removeEventListener(guint id) {
  if (id == 0 || id > hooks.size() || hooks[id - 1].id == 0) return;
  g_signal_remove_emission_hook(hooks[id - 1].signal, hooks[id - 1].id);
  hooks[id - 1].id = 0;
}

struct KeyListener {
  AtkKeySnoopFunc listener;
  gpointer data;
};
std::vector<KeyListener> keyListeners;  // by id - 1; a removed one has no function

guint addKeyListener(AtkKeySnoopFunc listener, gpointer data) {
  keyListeners.push_back({listener, data});
  return static_cast<guint>(keyListeners.size());
}

// The slot is blanked, not erased: later ids stay valid, and key() can go on with its loop when a
// listener removes itself while being called.
void removeKeyListener(guint id) {
  if (id > 0 && id <= keyListeners.size()) keyListeners[id - 1].listener = nullptr;
}

// ---- When the registry has answered ----

// The bridge learns from the registry which events anybody listens to, and sends nothing before
// its answer. A question of our own on the same connection, asked after the bridge's, is answered
// after it.
void askRegistry() {
  DBusConnection* bus = atspi_get_a11y_bus();
  DBusMessage* message =
      bus ? dbus_message_new_method_call("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                         "org.a11y.atspi.Registry", "GetRegisteredEvents")
          : nullptr;
  DBusPendingCall* pending = nullptr;
  // If the question cannot be sent, the saver goes on as if answered, or it would never start
  // syncing. `pending` is tested too, because libdbus can report success and leave it null on a
  // closed connection.
  if (!message || !dbus_connection_send_with_reply(bus, message, &pending, 2000) || !pending) {
    registryAnswered = true;  // nothing better to wait for
  } else {
    // The notification also comes when the 2000 ms run out, with an error as the reply, so the
    // flag is set whatever the registry does.
    dbus_pending_call_set_notify(
        pending, [](DBusPendingCall*, void*) { registryAnswered = true; }, nullptr, nullptr);
    dbus_pending_call_unref(pending);
  }
  if (message) dbus_message_unref(message);
}

// ---- The module's calls ----

void addObjects() {
  // Catches up with the tree, making objects for the nodes at its end. A parent has to come before
  // its children in the tree, since objects[node.parent] is read while the child is made.
  while (static_cast<int>(objects.size()) < tree->size()) {
    const int index = static_cast<int>(objects.size());
    const a11y::Node& node = tree->node(index);
    auto* object = static_cast<VelmorNode*>(g_object_new(nodeType(), nullptr));
    object->index = index;
    AtkObject* atk = ATK_OBJECT(object);
    atk_object_set_role(atk, atkRole(node.role));
    atk_object_set_name(atk, node.name.c_str());
    if (!node.description.empty()) atk_object_set_description(atk, node.description.c_str());
    atk_object_set_parent(atk, node.parent < 0 ? root : objects[node.parent]);
    objects.push_back(atk);
  }
}

// The order matters: the AtkUtil functions, the root and the objects have to be in place before
// the bridge starts, since it asks for the root and registers its listeners while starting.
bool start(a11y::Tree* served, const char* version) {
  tree = served;
  toolkitVersion = version;
  auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
  util->get_root = getRoot;
  util->get_toolkit_name = toolkitName;
  util->get_toolkit_version = getToolkitVersion;
  util->add_global_event_listener = addEventListener;
  util->remove_global_event_listener = removeEventListener;
  util->add_key_event_listener = addKeyListener;
  util->remove_key_event_listener = removeKeyListener;
  // Called for its effect: the tree may still be empty, and then addObjects() would not register
  // the type. It also registers the ATK interfaces, which addEventListener() looks up by name.
  nodeType();
  root = makeRoot();
  addObjects();
  if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) return false;
  // Only after the bridge's start, so that this question is queued behind the bridge's own.
  askRegistry();
  return true;
}

bool ready() {
  return registryAnswered;
}

// The caller updates the node first, then calls this: the new values are read from the tree.
// Objects are made before the lookup because several nodes may be added at once: with three new
// ones, the first call makes all three objects and the next two only signal theirs.
void changed(int index, a11y::Change what) {
  addObjects();
  AtkObject* object = objects[index];
  const a11y::Node& node = tree->node(index);
  switch (what) {
    case a11y::Change::Added: {
      AtkObject* parent = node.parent < 0 ? root : objects[node.parent];
      g_signal_emit_by_name(parent, "children-changed::add", nodeIndexInParent(object), object);
      break;
    }
    // The object holds its own copy of name and description, so a changed node reaches the readers
    // only through these setters; states are read from the node when asked for.
    case a11y::Change::Name:
      atk_object_set_name(object, node.name.c_str());
      break;
    case a11y::Change::Description:
      atk_object_set_description(object, node.description.c_str());
      break;
    case a11y::Change::Showing:
      // A window is announced before its states turn on, and its end comes after they turn off.
      // "destroy" is only the signal: the object stays in `objects` and serves again if the window
      // comes back.
      if (node.parent < 0 && node.showing) g_signal_emit_by_name(object, "create");
      atk_object_notify_state_change(object, ATK_STATE_VISIBLE, node.showing);
      atk_object_notify_state_change(object, ATK_STATE_SHOWING, node.showing);
      if (node.parent < 0 && !node.showing) g_signal_emit_by_name(object, "destroy");
      break;
    case a11y::Change::Active:
      atk_object_notify_state_change(object, ATK_STATE_ACTIVE, node.active);
      // These are AtkWindow's signals, so this change is meant for window nodes; SaverTree sets
      // `active` on no others.
      g_signal_emit_by_name(object, node.active ? "activate" : "deactivate");
      break;
    case a11y::Change::Focused:
      atk_object_notify_state_change(object, ATK_STATE_FOCUSED, node.focused);
      // Runs ATK's focus trackers besides the state change, and only for the node that gains the
      // focus.
      if (node.focused) atk_focus_tracker_notify(object);
      break;
  }
}

void announce(int index, const char* text) {
  // Only ATK 2.50 and later have announcements; looked up, so that one build serves both.
  using Announce = void (*)(AtkObject*, const gchar*);
  // Looked up once, at the first call. RTLD_DEFAULT finds it because the saver loads the bridge,
  // and ATK with it, with RTLD_GLOBAL. With an older ATK it is null and the text goes out only as
  // a description.
  static const auto announceFunction =
      reinterpret_cast<Announce>(dlsym(RTLD_DEFAULT, "atk_object_announce"));
  if (announceFunction) announceFunction(objects[index], text);
}

// Every listener gets the key, even after one has taken it. `event.text` must not be null, since
// its length is measured here, and is needed only during the call.
bool key(const a11y::KeyEvent& event) {
  AtkKeyEventStruct atk{};
  atk.type = event.pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
  atk.state = event.state;
  atk.keyval = event.keysym;
  atk.string = const_cast<gchar*>(event.text);
  atk.length = static_cast<gint>(std::strlen(event.text));
  atk.keycode = event.keycode;
  atk.timestamp = event.time;
  bool taken = false;
  for (std::size_t i = 0; i < keyListeners.size(); ++i) {
    // A copy, because a listener may register another one while it runs, and the vector may then
    // move its entries.
    const KeyListener listener = keyListeners[i];
    if (listener.listener && listener.listener(&atk, listener.data)) taken = true;
  }
  return taken;
}

// Filled by position, so the order has to follow the fields of Module in accessible_tree.h.
const a11y::Module module{start, ready, changed, announce, key};

}  // namespace

// C linkage keeps the name unmangled, which is how the saver's dlsym() finds it.
extern "C" const a11y::Module* velmor_atk_module() {
  return &module;
}
