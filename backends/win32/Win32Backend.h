#pragma once
// The native Windows backend: real windows for the host's windows, one thread timer, and the
// program-wide services on Win32.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "backends/win32/picture.h"

namespace velmor::win32 {

class Win32Backend final : public host::Backend {
 public:
  explicit Win32Backend(HINSTANCE instance);
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  // The event loop; returns only if every window is gone some other way than endProgram.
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

 private:
  struct Native {
    Win32Backend* backend;
    WindowId id;
    HWND hwnd = nullptr;
    std::vector<HWND> controls;  // by control; none for images and timers
    std::vector<HFONT> fonts;    // the controls' own fonts, deleted with the window
  };

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handleMessage(Native& native, UINT message, WPARAM wParam, LPARAM lParam);
  void onPaint(const Native& native);
  static void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD);
  // False when one of them cannot be made.
  bool createControls(Native& native);
  // The dialog font at the display's DPI, made on first need.
  HFONT dialogFont();
  // The host's window that a window of ours, or one of its controls, belongs to.
  std::optional<WindowId> windowOf(HWND hwnd) const;
  HWND hwndOf(WindowId window) const;

  HINSTANCE instance_;
  host::Host* host_ = nullptr;
  int dpi_ = 96;
  UINT_PTR timerId_ = 0;
  DWORD classError_ = 0;  // why the window class could not be registered; 0: it is
  std::vector<std::unique_ptr<Native>> natives_;  // by window id; what the window procedure gets
  Picture picture_;
  HFONT dialogFont_ = nullptr;
  LARGE_INTEGER counterFrequency_{};
};

}  // namespace velmor::win32
