#pragma once
// The native Linux desktop platform: FLTK 1.3 windows on X11 for the forms' specs, one event
// thread, and the program-wide services on Linux.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/monitors.h"
#include "platform/platform.h"
#include "platform/random.h"

class Fl_Widget;
class Fl_Window;
class Fl_RGB_Image;

namespace velmor::fltk {

class FltkPlatform final : public Platform {
 public:
  FltkPlatform(int argc, char** argv);
  ~FltkPlatform();
  FltkPlatform(const FltkPlatform&) = delete;
  FltkPlatform& operator=(const FltkPlatform&) = delete;

  int run();

  std::string argumentText() override { return argument_; }
  [[noreturn]] void endProgram() override;
  TwipsSize screenSize() override;
  double random() override { return random_.next(); }
  std::string programDirectory() override { return directory_; }
  StartResult startProgram(const std::string& commandLine, int showState) override;
  void showNotice(const std::string& text) override;
  void recordEvent(SaverEvent event, const std::string& text) override;
  WindowId createWindow(const WindowSpec& design, Form& form) override;
  void load(WindowId window) override;
  void show(WindowId window) override;
  void hide(WindowId window) override;
  void maximize(WindowId window) override;
  void refresh(WindowId window) override;
  void setText(WindowId window, int control, const std::string& text) override;
  std::string text(WindowId window, int control) override;
  void moveControl(WindowId window, int control, int left, int top) override;
  TwipsSize controlSize(WindowId window, int control) override;

  // ---- For the window class: what a native event means to the form. ----
  struct Control {
    const ControlSpec* design;
    Fl_Widget* widget = nullptr;  // none for images and timers
    int leftTwips = 0;
    int topTwips = 0;
    std::int64_t timerStartMs = 0;  // on the steady clock
    std::int64_t ticks = 0;
    std::string text;  // what the control shows, kept also while it has no widget
  };
  struct Window {
    FltkPlatform* platform;
    const WindowSpec* design;
    Form* form;
    Fl_Window* native = nullptr;
    std::vector<Control> controls;
    bool loaded = false;
  };
  struct Box {
    int x, y, w, h;
  };
  Box imageBox(const Window& window, const Control& control) const;
  Box formScreen(const Window& window) const;
  void drawSaverExtras(const Window& window) const;
  void activate(Window& window);
  void discard(Window& window);
  void restoreSoon(Window& window);
  void pointerMoved(Window& window, int x, int y);
  void ensurePicture();

 private:
  struct ControlRef {
    FltkPlatform* platform;
    Window* window;
    int control;
  };

  static constexpr std::int64_t kTimerSlackMs = 2;  // a wakeup this early counts
  static void onTimers(void* data);
  static int onSystemEvent(void* event, void* data);
  static std::int64_t nowMs();
  void armTimers();
  void ensureDisplay();
  void ensureNative(Window& window);
  ControlRef* refTo(Window& window, int control);
  int pixels(double twips) const;
  Window* saverWindow();

  std::string argument_;
  std::string directory_;
  double twipsPerPixel_ = 15;
  double dpi_ = 96;
  MonitorLayout layout_;
  int loading_ = 0;  // nested loads: a window loaded from another's load step
  std::vector<std::pair<Window*, int>> startingTimers_;
  std::vector<std::unique_ptr<Window>> windows_;
  UniformRandom random_;
  std::vector<unsigned char> pictureRgb_;  // composed over the saver's black
  std::unique_ptr<Fl_RGB_Image> picture_;
  bool pictureTried_ = false;
  std::string notice_;
  std::vector<std::unique_ptr<ControlRef>> refs_;  // what timeouts and callbacks carry
};

}  // namespace velmor::fltk
