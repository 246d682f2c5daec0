#pragma once
// The native Linux desktop backend: FLTK 1.3 windows on X11 for the host's windows, FLTK's one
// event thread and timer, and the program-wide services on Linux.

#include <FL/Enumerations.H>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backends/a11y/savertree.h"
#include "backends/fltk/monotonic_timer.h"
#include "backends/x11/front.h"
#include "host/host.h"

class Fl_Widget;
class Fl_Window;
class Fl_RGB_Image;

namespace velmor::x11 {
class ToolFrame;
}
namespace velmor::desktops {
class Desktop;
}
namespace velmor::a11y {
class ScreenReaders;
}
namespace velmor::glib {
class GlibLoop;
}

namespace velmor::fltk {

class FormWindow;

class FltkBackend final : public host::Backend, private x11::FrontWindows, private a11y::Natives {
 public:
  explicit FltkBackend(host::Services& services);
  ~FltkBackend();
  FltkBackend(const FltkBackend&) = delete;
  FltkBackend& operator=(const FltkBackend&) = delete;

  int run();

  // ---- host::Backend ----
  void attach(host::Host& host) override { host_ = &host; }
  std::int64_t nowMs() override;
  bool armTimer(std::int64_t delayMs, std::string& reason) override;
  void disarmTimer() override;
  host::Display openDisplay() override;
  bool createNative(WindowId window, std::string& reason) override;
  void showNative(WindowId window) override;
  void hideNative(WindowId window) override;
  bool drawsCloseBox(WindowId window) const override;
  void restoreNative(WindowId window) override;
  void activateNative(WindowId window) override;
  void focusNative(WindowId window, int control) override;
  void destroyNative(WindowId window) override;
  void maximizeNative(WindowId window) override;
  void moveNative(WindowId window, PixelRect outer) override;
  void repaintNow(WindowId window) override;
  void textChanged(WindowId window, int control) override;
  void imageMoved(WindowId window, int control, PixelRect before, PixelRect after) override;
  void noticeChanged(WindowId saver) override;
  void invalidate(WindowId window) override;
  std::optional<PixelSize> decodePicture() override;
  void post(WindowId window, std::function<void()> task) override;
  void onRecorded(SaverEvent event) override;
  [[noreturn]] void endProgram() override;

  // ---- For the native windows ----
  host::Host& host() { return *host_; }
  void drawExtras(WindowId window);
  // While a window that lies inside another is being hidden (see hideNative).
  bool hidingInside() const { return hidingInside_; }

 private:
  // The host's window whose shown native window is `window`.
  std::optional<WindowId> shownWindowOf(::Window window);

  struct Native {
    FormWindow* window = nullptr;
    x11::ToolFrame* frame = nullptr;  // the frame drawn around it, where no window manager does
    std::vector<Fl_Widget*> widgets;  // by control; none for images and timers
  };

  static int onSystemEvent(void* event, void* data);
  FormWindow* windowOf(WindowId window) const;
  // The window that is stacked: its frame, or the window itself.
  Fl_Window* topOf(WindowId window) const;
  // A place on the desktop, in the saver's window, for a frame that lies inside it (see
  // FrontStrategy::framesInsideSaver).
  PixelRect inSaver(PixelRect outer) const;

  // ---- FrontWindows: the host's windows as the front sees them ----
  std::vector<::Window> stack() const override;
  ::Window keys() const override;
  ::Window saver() const override;
  void activated(::Window window) override;
  void keysTo(::Window window) override;
  void monitorsChanged() override;

  // ---- Natives: the host's windows as the screen readers see them ----
  a11y::Box extents(WindowId window, int control) const override;
  void press(WindowId window, int control) override;

  host::Services& services_;
  host::Host* host_ = nullptr;
  MonotonicTimer timer_{[this] { host_->timerFired(); }};  // the host's one timer
  std::unique_ptr<glib::GlibLoop> glib_;  // GLib's context in FLTK's loop, for all who use GLib
  std::unique_ptr<desktops::Desktop> desktop_;    // asked where a window manager manages
  std::unique_ptr<a11y::ScreenReaders> readers_;  // served where an accessibility bus runs
  std::vector<Native> natives_;
  std::unique_ptr<x11::FrontStrategy> front_;  // chosen as the display opens
  // The picture composed over a window's background, made anew for another background.
  Fl_RGB_Image* pictureOver(Fl_Color background);

  bool pictureShown_ = false;  // from when the host first asks for it
  std::vector<unsigned char> pictureRgb_;
  std::unique_ptr<Fl_RGB_Image> picture_;
  Fl_Color pictureBackground_ = 0;
  bool hidingInside_ = false;
};

}  // namespace velmor::fltk
