#pragma once
// The native Linux desktop backend: FLTK 1.3 windows on X11 for the host's windows, FLTK's one
// event thread and timer, and the program-wide services on Linux.

#include <FL/Enumerations.H>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "platform/gif.h"

class Fl_Widget;
class Fl_Window;
class Fl_RGB_Image;

namespace velmor::fltk {

class FormWindow;
class ToolFrame;

class FltkBackend final : public host::Backend {
 public:
  explicit FltkBackend(host::Services& services);
  ~FltkBackend();
  FltkBackend(const FltkBackend&) = delete;
  FltkBackend& operator=(const FltkBackend&) = delete;

  int run();

  // ---- host::Backend ----
  void attach(host::Host& host) override { host_ = &host; }
  std::int64_t nowMs() override;
  void armTimer(std::int64_t delayMs) override;
  void disarmTimer() override;
  host::Display openDisplay() override;
  bool createNative(WindowId window, std::string& reason) override;
  void showNative(WindowId window) override;
  void hideNative(WindowId window) override;
  void restoreNative(WindowId window) override;
  void activateNative(WindowId window) override;
  void focusNative(WindowId window, int control) override;
  void destroyNative(WindowId window) override;
  void maximizeNative(WindowId window) override;
  void repaintNow(WindowId window) override;
  void textChanged(WindowId window, int control) override;
  void imageMoved(WindowId window, int control, PixelRect before, PixelRect after) override;
  void noticeChanged(WindowId saver) override;
  void invalidate(WindowId window) override;
  std::optional<PixelSize> decodePicture() override;
  void post(WindowId window, std::function<void()> task) override;
  [[noreturn]] void endProgram() override;

  // ---- For the native windows and the screen readers ----
  host::Host& host() { return *host_; }
  const host::Host& host() const { return *host_; }
  std::string programDirectory() { return services_.programDirectory(); }
  Fl_Window* nativeWindow(WindowId window) const;
  void drawExtras(WindowId window);

 private:
  struct Native {
    FormWindow* window = nullptr;
    ToolFrame* frame = nullptr;       // the frame drawn around it, where no window manager does
    std::vector<Fl_Widget*> widgets;  // by control; none for images and timers
  };

  static void onTimer(void* data);
  static int onSystemEvent(void* event, void* data);
  FormWindow* windowOf(WindowId window) const;
  // The window that is stacked: its frame, or the window itself.
  Fl_Window* topOf(WindowId window) const;
  // Where the saver keeps its windows in front itself: from the first show on.
  void keepFront();

  host::Services& services_;
  host::Host* host_ = nullptr;
  std::vector<Native> natives_;
  // The picture composed over a window's background, made anew for another background.
  Fl_RGB_Image* pictureOver(Fl_Color background);

  Rgba pictureRgba_;  // as decoded
  std::vector<unsigned char> pictureRgb_;
  std::unique_ptr<Fl_RGB_Image> picture_;
  Fl_Color pictureBackground_ = 0;
};

}  // namespace velmor::fltk
