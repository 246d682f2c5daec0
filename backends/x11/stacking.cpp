#include "backends/x11/stacking.h"

#include <algorithm>

namespace velmor::x11 {

bool covered(const std::vector<XWindow>& children, const std::vector<XWindow>& stack,
             const std::function<bool(XWindow)>& viewable, unsigned mostForeign) {
  std::size_t next = 0;  // the one of ours expected next, from the top down
  unsigned foreign = 0;
  for (std::size_t i = children.size(); i-- > 0 && next < stack.size();) {
    const XWindow w = children[i];
    if (w == stack[next]) {
      ++next;
    } else if (std::find(stack.begin(), stack.end(), w) != stack.end()) {
      return true;  // ours, out of order
    } else if (++foreign > mostForeign || viewable(w)) {
      return true;
    }
  }
  return next < stack.size();
}

}  // namespace velmor::x11
