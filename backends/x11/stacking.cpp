#include "backends/x11/stacking.h"

#include <algorithm>

namespace velmor::x11 {

Cover covered(const std::vector<XWindow>& children, const std::vector<XWindow>& stack,
              const std::function<Cover(XWindow)>& above, unsigned mostForeign) {
  std::size_t next = 0;  // the one of ours expected next, from the top down
  unsigned foreign = 0;
  Cover cover = Cover::Nothing;
  for (std::size_t i = children.size(); i-- > 0 && next < stack.size();) {
    const XWindow w = children[i];
    if (w == stack[next]) {
      ++next;
    } else if (std::find(stack.begin(), stack.end(), w) != stack.end()) {
      // Ours out of order are restacked whatever lies further down: no more round trips for it.
      return std::max(cover, Cover::Managed);
    } else if (++foreign > mostForeign) {
      return std::max(cover, Cover::Managed);
    } else {
      cover = std::max(cover, above(w));
    }
  }
  if (next < stack.size()) cover = std::max(cover, Cover::Managed);
  return cover;
}

}  // namespace velmor::x11
