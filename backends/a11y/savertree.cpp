/*
 * Turns the host's windows and controls into a flat list of nodes and reports to the module what
 * has changed since the last call. sync() drives this: addNodes() appends nodes for new windows,
 * read() works out the present state in a copy, and the two are compared. The module reads nodes
 * back while it is being told, so nodes_ is written just before each report. places_ runs parallel
 * to nodes_ and leads from a node back to its window and control, with -1 for the window itself.
 */
#include "backends/a11y/savertree.h"

#include <optional>

namespace velmor::a11y {

void SaverTree::addNodes() {
  const host::Host& host = host_;
  for (; windowsRead_ < host.windowCount(); ++windowsRead_) {
    const WindowId id = windowsRead_;
    const host::WindowState& window = host.window(id);
    const int windowNode = static_cast<int>(nodes_.size());
    Node made;
    made.role = host.saverWindow() == id ? Role::Window : Role::Alert;
    nodes_.push_back(made);
    places_.push_back({id, -1});
    // Everything starts out as the window's node, so a control inside one that gets no node hangs
    // directly on the window. If the window is node 0 and holds a frame, an image and a button in
    // the frame, the frame becomes node 1 and the button node 2 with parent 1.
    std::vector<int> nodeOfControl(window.controls.size(), windowNode);
    for (int c = 0; c < static_cast<int>(window.controls.size()); ++c) {
      const ControlDesign& design = *window.controls[c].design;
      Node control;
      switch (design.kind) {
        case ControlKind::Frame:
          control.role = Role::Panel;
          break;
        case ControlKind::Label:
          control.role = Role::Label;
          break;
        case ControlKind::Button:
          control.role = Role::PushButton;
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

// Starts from a copy of nodes_, so roles, parents and any description not rebuilt below carry
// over; nodes_ itself stays untouched for the comparison.
std::vector<Node> SaverTree::read() {
  const host::Host& host = host_;
  const std::optional<WindowId> front = host.frontWindow();
  std::vector<Node> now = nodes_;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const auto [id, control] = places_[i];
    const host::WindowState& window = host.window(id);
    const bool showing = window.visible && window.hasNative;
    Node& node = now[i];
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
    if (node.role == Role::PushButton && showing) {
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

void SaverTree::sync(const Module& module) {
  const int before = size();
  addNodes();
  // New nodes are still blank and not showing here, so their names and states follow as ordinary
  // changes further down.
  for (int i = before; i < size(); ++i) module.changed(i, Change::Added);
  std::vector<Node> now = read();
  // The old state has to be a copy: tell() takes over the whole node, so a button that loses the
  // focus and changes its name in one go would no longer differ from nodes_ when the names are
  // compared.
  const std::vector<Node> was = nodes_;
  const auto tell = [&](int i, Change what) {
    nodes_[i] = now[i];
    module.changed(i, what);
  };
  // What goes first, then the texts, then what comes: a reader follows the focus out of the
  // window that goes into the one that comes.
  for (int i = 0; i < size(); ++i) {
    if (was[i].focused && !now[i].focused) tell(i, Change::Focused);
  }
  for (int i = 0; i < size(); ++i) {
    if (was[i].active && !now[i].active) tell(i, Change::Active);
  }
  for (int i = 0; i < size(); ++i) {
    if (was[i].showing && !now[i].showing) tell(i, Change::Showing);
  }
  for (int i = 0; i < size(); ++i) {
    if (was[i].name != now[i].name) {
      // Only the name is taken over, so that a window about to appear does not count as showing
      // before that is told.
      nodes_[i].name = now[i].name;
      module.changed(i, Change::Name);
    }
  }
  for (int i = 0; i < size(); ++i) {
    if (!was[i].showing && now[i].showing) tell(i, Change::Showing);
  }
  for (int i = 0; i < size(); ++i) {
    if (!was[i].active && now[i].active) tell(i, Change::Active);
  }
  int focused = -1;
  int active = -1;
  for (int i = 0; i < size(); ++i) {
    if (!was[i].focused && now[i].focused) tell(i, Change::Focused);
    if (now[i].focused) focused = i;
    if (now[i].active) active = i;
  }
  // Texts said as they change: through the focused control's description (which every reader
  // says) and as an announcement (where the reader takes them).
  for (int i = 0; i < size(); ++i) {
    if (was[i].description == now[i].description) continue;
    nodes_[i].description = now[i].description;
    module.changed(i, Change::Description);
    if (now[i].showing && !now[i].description.empty()) {
      module.announce(i, now[i].description.c_str());
    }
  }
  // Without a focused control the front window speaks; with neither, the waiting messages are
  // dropped, not kept.
  const int target = focused >= 0 ? focused : active;
  for (const std::string& message : messages_) {
    if (target < 0) break;
    nodes_[target].description = message;
    module.changed(target, Change::Description);
    module.announce(target, message.c_str());
  }
  messages_.clear();
}

Box SaverTree::extents(int index) const {
  const auto [id, control] = places_[index];
  return natives_.extents(id, control);
}

void SaverTree::press(int index) {
  natives_.press(places_[index].window, places_[index].control);
}

// The first push button of all windows, with its name as last synced; empty if there is none.
std::string SaverTree::buttonText() const {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].role == Role::PushButton) return nodes_[i].name;
  }
  return {};
}

}  // namespace velmor::a11y
