#include "backends/win32/monitors.h"

#include <windows.h>

namespace velmor::win32 {

namespace {

// Windows 8.1 and later tell each monitor's DPI; resolved by name, from the system folder only.
int monitorDpi(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const auto getDpi = [] {
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  constexpr int kEffectiveDpi = 0;
  UINT x = 0, y = 0;
  if (!getDpi || getDpi(monitor, kEffectiveDpi, &x, &y) != S_OK) return 0;
  return static_cast<int>(x);
}

}  // namespace

MonitorLayout desktopLayout() {
  const PixelRect virtualScreen{
      GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
      GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  // The primary monitor is the one that holds the desktop's origin.
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  Monitor monitors[2] = {{virtualScreen, false, 0}, {}};
  if (primary && GetMonitorInfoW(primary, &info)) {
    const RECT& r = info.rcMonitor;
    monitors[1] = {{r.left, r.top, r.right - r.left, r.bottom - r.top}, true, monitorDpi(primary)};
  }
  const PixelRect screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return layoutMonitors(monitors, screen);
}

}  // namespace velmor::win32
