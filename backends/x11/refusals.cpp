#include "backends/x11/refusals.h"

#include <X11/X.h>

namespace velmor::x11 {

GrabNext GrabAttempts::answered(int status, double now, std::string& line) {
  line.clear();
  const auto tellOnce = [&](const char* text) {
    if (status < 0 || status >= static_cast<int>(told_.size()) || told_[status]) return;
    told_[status] = true;
    line = text;
  };
  switch (status) {
    case GrabSuccess:
      waitingSince_ = -1;
      return GrabNext::Nothing;
    case AlreadyGrabbed:
    case GrabFrozen:
      if (waitingSince_ < 0) waitingSince_ = now;
      if (now - waitingSince_ >= kWaitWorthTelling) {
        tellOnce(status == AlreadyGrabbed
                     ? "velmor: another program holds the keyboard; the saver takes the keys "
                       "once it lets go\n"
                     : "velmor: another program has frozen the keyboard; the saver takes the "
                       "keys once it lets go\n");
      }
      return GrabNext::Soon;
    case GrabNotViewable:
      // Ours to mend: the window is shown again (unmapped, it is restored), and grabbed then.
      waitingSince_ = -1;
      return GrabNext::OnceMapped;
    default:  // GrabInvalidTime, which the server's own current time should never be
      waitingSince_ = -1;
      tellOnce(
          "velmor: the X server refused the keyboard grab for its time; the saver tries again "
          "when one of its windows comes to the front\n");
      return GrabNext::WhenActivated;
  }
}

std::string failedRequest(int major, int minor, std::string_view extension,
                          const std::function<std::string(const std::string& key)>& named) {
  // Opcodes from 128 up belong to extensions, which number their requests by the minor code.
  if (major < 128) {
    const std::string name = named(std::to_string(major));
    return name.empty() ? "request " + std::to_string(major) : name;
  }
  if (extension.empty()) return "request " + std::to_string(major) + "." + std::to_string(minor);
  const std::string name = named(std::string(extension) + "." + std::to_string(minor));
  return (name.empty() ? "request " + std::to_string(minor) : name) + " of " +
         std::string(extension);
}

}  // namespace velmor::x11
