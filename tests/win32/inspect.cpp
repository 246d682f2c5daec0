// velmor-inspect: prints the saver's windows as another program sees them, one line each, the way
// an accessibility client reads them. Run under the same Wine as the saver.
//
//   screen <width> <height> dpi <dpi>
//   window title="<caption>" visible=<0|1> rect=<l>,<t>,<r>,<b> client=<l>,<t>,<r>,<b>
//          active=<0|1> toolwindow=<0|1> topmost=<0|1> owner=<0|1> caption=<0|1> sysmenu=<0|1>
//          sizable=<0|1> minbox=<0|1> maxbox=<0|1> closebox=<l>,<t>,<r>,<b>
//   child class=<class> text="<text>" visible=<0|1> rect=<l>,<t>,<r>,<b> focus=<0|1> tabstop=<0|1>
//
// Rectangles are in screen pixels; client is the inside of the window.
//
// With --watch MS it polls every 10 ms for MS milliseconds and prints the whole state again,
// headed by "at <ms since start>", each time it changes; "end" closes each state.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string textOf(HWND hwnd) {
  wchar_t buffer[512] = {};
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      1000, nullptr);
  return utf8(buffer);
}

struct Focus {
  HWND active = nullptr;
  HWND focus = nullptr;
};

Focus focusOf(HWND hwnd) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  GetGUIThreadInfo(GetWindowThreadProcessId(hwnd, nullptr), &info);
  return {info.hwndActive, info.hwndFocus};
}

std::string state;

template <typename... Args>
void emit(const char* format, Args... args) {
  char line[1024];
  std::snprintf(line, sizeof(line), format, args...);
  state += line;
}

BOOL CALLBACK printChild(HWND child, LPARAM focusParam) {
  wchar_t cls[64] = {};
  GetClassNameW(child, cls, 64);
  RECT r;
  GetWindowRect(child, &r);
  const LONG style = GetWindowLongW(child, GWL_STYLE);
  emit("child class=%s text=\"%s\" visible=%d rect=%ld,%ld,%ld,%ld focus=%d tabstop=%d\n",
       utf8(cls).c_str(), textOf(child).c_str(), IsWindowVisible(child) ? 1 : 0, r.left, r.top,
       r.right, r.bottom, reinterpret_cast<HWND>(focusParam) == child ? 1 : 0,
       (style & WS_TABSTOP) ? 1 : 0);
  return TRUE;
}

BOOL CALLBACK printWindow(HWND hwnd, LPARAM) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (std::wstring(cls) != L"VelmorForm") return TRUE;
  RECT r;
  GetWindowRect(hwnd, &r);
  RECT c;
  GetClientRect(hwnd, &c);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  const LONG ex = GetWindowLongW(hwnd, GWL_EXSTYLE);
  const Focus focus = focusOf(hwnd);
  // Where the close box is: at the right end of the caption, sized by the system's metrics.
  RECT close{};
  if (style & WS_SYSMENU) {
    const int frame = GetSystemMetrics(SM_CXFIXEDFRAME);
    const int size = GetSystemMetrics((ex & WS_EX_TOOLWINDOW) ? SM_CYSMSIZE : SM_CYSIZE);
    close = {r.right - frame - size, r.top + frame, r.right - frame, r.top + frame + size};
  }
  emit(
      "window title=\"%s\" visible=%d rect=%ld,%ld,%ld,%ld client=%ld,%ld,%ld,%ld active=%d "
      "toolwindow=%d topmost=%d owner=%d caption=%d sysmenu=%d sizable=%d minbox=%d maxbox=%d "
      "closebox=%ld,%ld,%ld,%ld\n",
      textOf(hwnd).c_str(), IsWindowVisible(hwnd) ? 1 : 0, r.left, r.top, r.right, r.bottom,
      origin.x, origin.y, origin.x + c.right, origin.y + c.bottom, focus.active == hwnd ? 1 : 0,
      (ex & WS_EX_TOOLWINDOW) ? 1 : 0, (ex & WS_EX_TOPMOST) ? 1 : 0,
      GetWindow(hwnd, GW_OWNER) ? 1 : 0, (style & WS_CAPTION) == WS_CAPTION ? 1 : 0,
      (style & WS_SYSMENU) ? 1 : 0, (style & WS_THICKFRAME) ? 1 : 0,
      (style & WS_MINIMIZEBOX) ? 1 : 0, (style & WS_MAXIMIZEBOX) ? 1 : 0, close.left, close.top,
      close.right, close.bottom);
  EnumChildWindows(hwnd, printChild, reinterpret_cast<LPARAM>(focus.focus));
  return TRUE;
}

std::string snapshot() {
  state.clear();
  HDC screen = GetDC(nullptr);
  emit("screen %d %d dpi %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
       GetDeviceCaps(screen, LOGPIXELSX));
  ReleaseDC(nullptr, screen);
  EnumWindows(printWindow, 0);
  return state;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetProcessDPIAware();
  if (argc == 3 && std::wstring(argv[1]) == L"--watch") {
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG length = static_cast<ULONGLONG>(_wtoi(argv[2]));
    std::string last;
    for (ULONGLONG now = start; now - start <= length; now = GetTickCount64()) {
      std::string current = snapshot();
      if (current != last) {
        std::printf("at %llu\n%send\n", now - start, current.c_str());
        std::fflush(stdout);
        last = std::move(current);
      }
      Sleep(10);
    }
    return 0;
  }
  std::printf("%s", snapshot().c_str());
  return 0;
}
