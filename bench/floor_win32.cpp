// The Windows floor: the least a Win32 program can do to blank the screen (and, with --dialog,
// put a small tool window in front; with --timer, wake once a second as a saver at rest must).
// Any key ends it.
#include <windows.h>

#include <cwchar>

namespace {
LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) ExitProcess(0);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR args, int) {
  WNDCLASSW black{};
  black.lpfnWndProc = proc;
  black.hInstance = instance;
  black.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  black.lpszClassName = L"FloorBlack";
  RegisterClassW(&black);
  WNDCLASSW face = black;
  face.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  face.lpszClassName = L"FloorDialog";
  RegisterClassW(&face);
  HWND screen = CreateWindowExW(WS_EX_TOOLWINDOW, L"FloorBlack", L"", WS_POPUP, 0, 0,
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                nullptr, nullptr, instance, nullptr);
  ShowWindow(screen, SW_SHOW);
  UpdateWindow(screen);
  if (wcsstr(args, L"--dialog")) {
    RECT r{0, 0, 202, 99};
    AdjustWindowRectEx(&r, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_TOOLWINDOW);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    HWND dialog = CreateWindowExW(WS_EX_TOOLWINDOW, L"FloorDialog", L"dialog",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, nullptr, nullptr,
                                  instance, nullptr);
    ShowWindow(dialog, SW_SHOW);
  }
  if (wcsstr(args, L"--timer")) SetTimer(screen, 1, 1000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
