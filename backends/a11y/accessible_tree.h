#pragma once
// Between the saver and its ATK module (velmor-atk.so, loaded at run time only where an
// accessibility bus is there): the saver keeps a tree of plain nodes, one for each window and
// control a reader can meet, and tells the module what changed in it; the module serves the tree
// to the readers through ATK and the AT-SPI bridge. Both sides are built from this one header
// with the same compiler.

#include <string>

namespace velmor::a11y {

enum class Role { Window, Alert, Panel, Label, PushButton };

struct Box {  // on the screen, in pixels
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Node {
  Role role = Role::Label;
  int parent = -1;  // the containing node; -1: a window of the application
  std::string name;
  std::string description;
  bool showing = false;
  bool active = false;   // a window: the one with the keys
  bool focused = false;  // a control: it has the keys
  bool focusable = false;
};

// The saver's side, which the module reads. Nodes are never removed: a window that goes keeps
// its nodes, no longer showing.
class Tree {
 public:
  virtual int size() const = 0;
  virtual const Node& node(int index) const = 0;
  virtual Box extents(int index) const = 0;
  // A reader pressed a push button; the saver presses it once the reader's call has returned.
  virtual void press(int index) = 0;

 protected:
  ~Tree() = default;
};

enum class Change { Added, Name, Description, Showing, Active, Focused };

struct KeyEvent {
  bool pressed = true;
  unsigned state = 0;   // X's modifier mask
  unsigned keysym = 0;  // X's keysym
  unsigned short keycode = 0;
  unsigned time = 0;  // X's server time, in ms
  const char* text = "";
};

// The module's side, which `velmor_atk_module()` gives. The bridge's connections wait on GLib's
// default main context, which the saver runs in its own loop.
struct Module {
  // Connects to the accessibility bus and serves `tree` there; false when that fails (the other
  // calls are then never made).
  bool (*start)(Tree* tree, const char* toolkitVersion);
  // True once the registry has answered the bridge: what is said before that is lost.
  bool (*ready)();
  void (*changed)(int index, Change what);
  // Says `text` to readers that take announcements (AT-SPI's object:announcement).
  void (*announce)(int index, const char* text);
  // Hands a key to the readers' key listeners; true when one of them took it.
  bool (*key)(const KeyEvent& event);
};

}  // namespace velmor::a11y

extern "C" const velmor::a11y::Module* velmor_atk_module();
