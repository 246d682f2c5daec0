#pragma once
// Screen readers on Linux: FLTK 1.3 tells AT-SPI nothing, so the saver serves its windows and
// controls itself, through modules/velmor-atk.so beside it (see accessible_tree.h). Loaded once the
// first frames are up and only where an accessibility bus is there; elsewhere nothing is loaded and
// every call below returns at once.

#include <memory>
#include <string>
#include <vector>

#include "backends/a11y/savertree.h"
#include "platform/platform.h"

union _XEvent;

namespace velmor::glib {
class GlibLoop;
}
namespace velmor::host {
class Services;
}

namespace velmor::a11y {

// The backend's windows are reached through `natives` alone; `services` tells where the module
// lies.
class ScreenReaders final {
 public:
  ScreenReaders(Natives& natives, glib::GlibLoop& glib, host::Services& services);
  ~ScreenReaders();
  ScreenReaders(const ScreenReaders&) = delete;
  ScreenReaders& operator=(const ScreenReaders&) = delete;

  // Once the windows shown are on the screen: looks for an accessibility bus and, where there is
  // one, serves the host's windows from then on, telling the readers whenever a window shows,
  // hides or comes to the front and whenever a text changes (as each handler ends).
  void serveSoon(const host::Host& host);

  // An event was recorded for the admin: the readers are told what happened.
  void recorded(SaverEvent event);

  // An X event before FLTK sees it: keys go to the readers' key listeners first. True when a
  // reader took the key, which then does nothing else.
  bool xEvent(const _XEvent& event);

 private:
  bool busOnRootWindow() const;
  bool launcherOnSessionBus();
  void start();
  void startSyncingOnceAnswered();
  static void startOnceShown(void* self);
  static void startSyncing(void* self);
  static void syncNow(void* self);

  Natives& natives_;
  glib::GlibLoop& glib_;
  host::Services& services_;
  const host::Host* host_ = nullptr;  // once served
  const Module* module_ = nullptr;    // once loaded and started
  std::unique_ptr<SaverTree> tree_;
  bool syncing_ = false;  // the readers have the tree
  // Until the windows shown have been painted: the ones exposed so far.
  bool waiting_ = false;
  std::vector<unsigned long> exposed_;  // X's window ids
  int paintPolls_ = 0;
};

}  // namespace velmor::a11y
