// velmor-wayland-globals: prints the interface name of every global the Wayland compositor
// offers, one a line, and exits. velmor-session reads the list to learn whether the compositor
// keeps an idle time that swayidle can watch; the desktop's name says nothing reliable about that.
// Exit status 1 when there is no compositor to ask.
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>

#include "services/linux/standard_streams.h"

namespace {

void onGlobal(void*, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  std::printf("%s\n", interface);
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kListener = {onGlobal, onGlobalRemove};

}  // namespace

int main() {
  // Before any connection: none may take the number of a closed standard descriptor.
  velmor::stdio::openStandardDescriptors();
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "velmor-wayland-globals: no Wayland compositor to ask\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, nullptr);
  // One round trip: the compositor announces every global before it answers the sync.
  const int status = wl_display_roundtrip(display) < 0 ? 1 : 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return status;
}
