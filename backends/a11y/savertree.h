#pragma once
// The saver's side of the tree the screen readers' module serves (accessible_tree.h): the host's
// windows and controls as plain nodes, read from the host's state and told to the module as they
// change.

#include <string>
#include <vector>

#include "backends/a11y/accessible_tree.h"
#include "host/host.h"

namespace velmor::a11y {

// What only the native windows know or do.
class Natives {
 public:
  // Where a window (control -1) or a control is on the screen.
  virtual Box extents(WindowId window, int control) const = 0;
  // A reader pressed a push button: pressed once the reader's call has returned.
  virtual void press(WindowId window, int control) = 0;

 protected:
  ~Natives() = default;
};

// The host's windows and controls as the readers see them, read again as each handler ends.
class SaverTree final : public Tree {
 public:
  SaverTree(const host::Host& host, Natives& natives) : host_(host), natives_(natives) {}

  int size() const override { return static_cast<int>(nodes_.size()); }
  const Node& node(int index) const override { return nodes_[index]; }
  Box extents(int index) const override;
  void press(int index) override;

  // Reads the host's state; tells the module what changed since the last time, in the order a
  // reader follows: what went, what came, what is in front, its focus, then texts.
  void sync(const Module& module);
  // A message for the readers at the next sync: on the focused control, or the active window.
  void say(std::string message) { messages_.push_back(std::move(message)); }
  // The text of the one push button of the program's windows.
  std::string buttonText() const;
  const std::string& notice() const { return host_.notice(); }

 private:
  struct Place {
    WindowId window;
    int control;  // -1: the window itself
  };

  std::vector<Node> read();
  void addNodes();

  const host::Host& host_;
  Natives& natives_;
  std::vector<Node> nodes_;  // as the readers were last told
  std::vector<Place> places_;
  int windowsRead_ = 0;
  std::vector<std::string> messages_;
};

}  // namespace velmor::a11y
