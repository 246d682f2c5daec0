// The Windows floor: the least a Win32 program can do to blank the screen (and, with --dialog,
// put the same dialog in front: a tool window with a group box, a 24-point countdown and a push
// button; with --timer, wake once a second as a saver at rest must). Any key ends it. Built twice
// by ./run-bench: bare, and with the saver's own manifest (floor_win32.rc).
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
    HWND dialog = CreateWindowExW(
        WS_EX_TOOLWINDOW, L"FloorDialog", L"dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU,
        (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h,
        nullptr, nullptr, instance, nullptr);
    HFONT big =
        CreateFontW(-32, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Sans Serif");
    HFONT normal = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HWND frame = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0, 201,
                                 97, dialog, nullptr, instance, nullptr);
    HWND count = CreateWindowExW(0, L"STATIC", L"10", WS_CHILD | WS_VISIBLE | SS_CENTER, 8, 16, 185,
                                 41, dialog, nullptr, instance, nullptr);
    HWND button =
        CreateWindowExW(0, L"BUTTON", L"STOP SHUTDOWN!", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON,
                        8, 56, 185, 33, dialog, nullptr, instance, nullptr);
    SendMessageW(frame, WM_SETFONT, reinterpret_cast<WPARAM>(normal), FALSE);
    SendMessageW(count, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(normal), FALSE);
    ShowWindow(dialog, SW_SHOW);
  }
  if (wcsstr(args, L"--timer")) SetTimer(screen, 1, 1000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
