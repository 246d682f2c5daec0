/*
 * Declares the platform that turns form designs into Win32 windows and handles their messages and
 * timers. Window messages enter through a static callback, and a per-window handler takes the
 * window's own state with them. Positions are kept in twips and need converting to pixels for
 * drawing. The class has no lock around its shared window list, so calls belong on the event
 * thread.
 */
#pragma once
// The native Windows platform: real windows for the forms' specs, one event thread, and the
// program-wide services on Win32.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/monitors.h"
#include "platform/platform.h"
#include "platform/random.h"
#include "platform/win32/picture.h"

namespace velmor::win32 {

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(HINSTANCE instance);
  // Windows point back at this object, so its address must stay fixed; declaring these also
  // suppresses the implicit moves.
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  // The event loop; returns only if every window is gone some other way than endProgram.
  int run();

  std::string argumentText() override;
  [[noreturn]] void endProgram() override;
  TwipsSize screenSize() override;
  double random() override { return random_.next(); }
  std::string programDirectory() override;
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

 private:
  struct Control {
    const ControlSpec* design;
    HWND hwnd = nullptr;  // none for images and timers
    int leftTwips = 0;
    int topTwips = 0;
    // 64 bits, because a signed 32-bit millisecond count overflows after about 24.8 days.
    std::int64_t timerStartMs = 0;
    std::int64_t ticks = 0;
  };
  struct Window {
    Win32Platform* platform;
    // The design and form are plain pointers that own nothing, so both must outlive this record.
    const WindowSpec* design;
    Form* form;
    HWND hwnd = nullptr;
    std::vector<Control> controls;
    bool loaded = false;
  };

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
  void onPaint(Window& window);
  // A Win32 timer callback gets no user pointer, so the platform has to be found some other way.
  static void CALLBACK onTimers(HWND, UINT, UINT_PTR, DWORD);
  void armTimers();
  void onMouseMove(Window& window, LPARAM lParam, WPARAM wParam);
  void onClose(Window& window);

  // A twip is 1/1440 inch: at 96 dpi a pixel is 1440 / 96 = 15 twips, so 300 twips make 20 pixels.
  int pixels(double twips) const;
  RECT imageRect(const Window& window, const Control& control) const;
  RECT formScreen(const Window& window) const;
  void createControls(Window& window);
  Window* saverWindow();
  std::int64_t nowMs() const;
  bool ensurePicture();  // true when this call decoded it

  HINSTANCE instance_;
  double twipsPerPixel_ = 15;
  int dpi_ = 96;
  MonitorLayout layout_;
  // A count and not a flag, so that an inner load's end is not taken for the outer one's.
  int loading_ = 0;  // nested loads: a window loaded from another's load step
  std::vector<std::pair<Window*, int>> startingTimers_;
  UINT_PTR timerId_ = 0;
  // Held by pointer, so a Window keeps its address when the vector grows; startingTimers_ relies
  // on that.
  std::vector<std::unique_ptr<Window>> windows_;
  UniformRandom random_;
  Picture picture_;
  bool pictureTried_ = false;
  std::wstring notice_;
  HFONT dialogFont_ = nullptr;
  LARGE_INTEGER counterFrequency_{};
};

}  // namespace velmor::win32
