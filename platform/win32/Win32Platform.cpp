#include "platform/win32/Win32Platform.h"

#include <windowsx.h>

#include "platform/convert.h"
#include "platform/win32/eventlog.h"
#include "platform/timers.h"
#include "platform/win32/launch.h"
#include "platform/win32/monitors.h"
#include "platform/win32/text.h"
#include "resources/resource_ids.h"

namespace velmor::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"VelmorForm";
constexpr int kFirstControlId = 1000;  // a child's id is this plus its index in the design
constexpr std::uint32_t kNoticeColour = RGB(255, 255, 255);
constexpr int kNoticeMarginTwips = 240;
constexpr UINT kDecodePicture = WM_APP + 1;
constexpr std::int64_t kTimerSlackMs = 1;  // a wakeup this early counts

// The one thread timer's callback carries no data of its own.
Win32Platform* timerOwner = nullptr;

COLORREF colourOf(const Colour& colour, int platformDefault) {
  switch (colour.kind) {
    case Colour::Kind::Rgb:
      return RGB((colour.value >> 16) & 0xFF, (colour.value >> 8) & 0xFF, colour.value & 0xFF);
    case Colour::Kind::System:
      return GetSysColor(static_cast<int>(colour.value));
    case Colour::Kind::PlatformDefault:
      break;
  }
  return GetSysColor(platformDefault);
}

int shiftState() {
  return (GetKeyState(VK_SHIFT) < 0 ? 1 : 0) | (GetKeyState(VK_CONTROL) < 0 ? 2 : 0) |
         (GetKeyState(VK_MENU) < 0 ? 4 : 0);
}

}  // namespace

Win32Platform::Win32Platform(HINSTANCE instance) : instance_(instance) {
  QueryPerformanceFrequency(&counterFrequency_);
  // Twips follow the screen's real DPI, so sizes and the pointer threshold keep their meaning
  // at every scaling; the primary monitor's own DPI where Windows tells it.
  layout_ = desktopLayout();
  HDC screen = GetDC(nullptr);
  dpi_ = layout_.dpi > 0 ? layout_.dpi : GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  if (dpi_ <= 0) dpi_ = 96;
  twipsPerPixel_ = 1440.0 / dpi_;

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VELMOR));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);

  dialogFont_ = CreateFontW(-MulDiv(8, dpi_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
}

int Win32Platform::run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A focused push button presses on Space by itself; Enter presses it too.
    if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN &&
        (SendMessageW(message.hwnd, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON)) {
      SendMessageW(message.hwnd, BM_CLICK, 0, 0);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// ---- Program-wide services ----

std::string Win32Platform::argumentText() {
  // Everything after the program's own name, which may be quoted, without surrounding blanks.
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  std::wstring rest(p);
  const std::size_t first = rest.find_first_not_of(L" \t");
  const std::size_t last = rest.find_last_not_of(L" \t");
  return first == std::wstring::npos ? std::string() : narrow(rest.substr(first, last - first + 1));
}

void Win32Platform::endProgram() {
  ExitProcess(0);
}

// The forms' screen is the primary monitor; the saver's surface covers every monitor.
TwipsSize Win32Platform::screenSize() {
  return {layout_.primary.width * twipsPerPixel_, layout_.primary.height * twipsPerPixel_};
}

std::string Win32Platform::programDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return {};
  // A drive root keeps its separator, as "C:\".
  return narrow(path.substr(0, slash > 0 && path[slash - 1] == L':' ? slash + 1 : slash));
}

StartResult Win32Platform::startProgram(const std::string& commandLine, int showState) {
  return startBatchFile(widen(commandLine), showState);
}

void Win32Platform::showNotice(const std::string& text) {
  notice_ = widen(text);
  if (Window* saver = saverWindow()) InvalidateRect(saver->hwnd, nullptr, TRUE);
}

void Win32Platform::recordEvent(SaverEvent event, const std::string& text) {
  reportEvent(event, text);
}

// ---- Windows ----

WindowId Win32Platform::createWindow(const WindowSpec& design, Form& form) {
  auto window = std::make_unique<Window>(Window{this, &design, &form});
  for (const ControlSpec& control : design.controls) {
    window->controls.push_back({&control, nullptr, control.rect.left, control.rect.top});
  }

  // Neither window is owned by the other or stays on top; tool windows stay out of the taskbar.
  DWORD style = WS_POPUP;
  DWORD exStyle = design.showInTaskbar ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
  if (design.border == Border::FixedToolWindow) style |= WS_CAPTION;
  if (design.controlBox) style |= WS_SYSMENU;
  if (design.minButton) style |= WS_MINIMIZEBOX;
  if (design.maxButton) style |= WS_MAXIMIZEBOX;

  RECT frame{0, 0, pixels(design.insideWidth), pixels(design.insideHeight)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  const PixelRect& primary = layout_.primary;
  const int x =
      design.centred ? layout_.surface.x + primary.x + (primary.width - width) / 2 : CW_USEDEFAULT;
  const int y = design.centred ? layout_.surface.y + primary.y + (primary.height - height) / 2
                               : CW_USEDEFAULT;

  Window* raw = window.get();
  windows_.push_back(std::move(window));
  raw->hwnd = CreateWindowExW(exStyle, kWindowClass, widen(design.caption).c_str(), style, x, y,
                              width, height, nullptr, nullptr, instance_, raw);
  if (raw->hwnd) createControls(*raw);
  if (design.maximized) maximize(static_cast<WindowId>(windows_.size() - 1));
  return static_cast<WindowId>(windows_.size() - 1);
}

void Win32Platform::createControls(Window& window) {
  // Every child sits directly on the window; a control inside a frame is offset by the frame.
  for (std::size_t i = 0; i < window.controls.size(); ++i) {
    const ControlSpec& design = *window.controls[i].design;
    int left = design.rect.left;
    int top = design.rect.top;
    for (int parent = design.parent; parent >= 0; parent = window.design->controls[parent].parent) {
      left += window.design->controls[parent].rect.left;
      top += window.design->controls[parent].rect.top;
    }
    const wchar_t* kind = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE;
    switch (design.kind) {
      case ControlKind::Frame:
        kind = L"BUTTON";
        style |= BS_GROUPBOX;
        break;
      case ControlKind::Label:
        kind = L"STATIC";
        style |= SS_NOPREFIX | (design.align == TextAlign::Centre ? SS_CENTER : SS_LEFT);
        break;
      case ControlKind::Button:
        kind = L"BUTTON";
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        break;
      case ControlKind::Image:
      case ControlKind::Timer:
        continue;  // images are painted by the window; timers have no window
    }
    HWND child = CreateWindowExW(
        0, kind, widen(design.text).c_str(), style, pixels(left), pixels(top),
        pixels(design.rect.width), pixels(design.rect.height), window.hwnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i)), instance_, nullptr);
    HFONT font = dialogFont_;
    if (!design.font.face.empty() || design.font.points > 0) {
      font = CreateFontW(-MulDiv(design.font.points > 0 ? design.font.points : 8, dpi_, 72), 0, 0,
                         0, design.font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, widen(design.font.face).c_str());
    }
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    window.controls[i].hwnd = child;
  }
}

void Win32Platform::load(WindowId id) {
  Window& window = *windows_[id];
  window.loaded = true;
  for (int c = 0; c < static_cast<int>(window.controls.size()); ++c) {
    if (window.controls[c].design->kind != ControlKind::Timer) continue;
    window.controls[c].ticks = 0;
    startingTimers_.push_back({&window, c});
  }
  ++loading_;
  window.form->onLoad();
  if (--loading_ > 0) return;
  // Every timer loaded in this one event starts as the event ends: one time base, so that ticks
  // falling due together wake the program once.
  const std::int64_t now = nowMs();
  for (const auto& [w, c] : startingTimers_) w->controls[c].timerStartMs = now;
  startingTimers_.clear();
  armTimers();
}

void Win32Platform::show(WindowId id) {
  HWND hwnd = windows_[id]->hwnd;
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
}

void Win32Platform::hide(WindowId id) {
  HWND hwnd = windows_[id]->hwnd;
  const bool wasActive = GetForegroundWindow() == hwnd;
  ShowWindow(hwnd, SW_HIDE);
  // The saver window takes the keys once the dialog is gone.
  Window* saver = saverWindow();
  if (wasActive && saver && saver->hwnd != hwnd) SetForegroundWindow(saver->hwnd);
}

void Win32Platform::maximize(WindowId id) {
  // A borderless window covering every monitor exactly, taskbars included.
  const PixelRect& surface = layout_.surface;
  SetWindowPos(windows_[id]->hwnd, nullptr, surface.x, surface.y, surface.width, surface.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Platform::refresh(WindowId id) {
  Window& window = *windows_[id];
  RedrawWindow(window.hwnd, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // The picture is decoded once the start-up is done, so it never delays the black screen or
  // the dialog.
  if (!pictureTried_) PostMessageW(window.hwnd, kDecodePicture, 0, 0);
}

bool Win32Platform::ensurePicture() {
  if (pictureTried_) return false;
  pictureTried_ = true;
  return picture_.load(instance_, IDR_PICTURE1);
}

// ---- Controls ----

void Win32Platform::setText(WindowId id, int control, const std::string& text) {
  if (HWND hwnd = windows_[id]->controls[control].hwnd) SetWindowTextW(hwnd, widen(text).c_str());
}

std::string Win32Platform::text(WindowId id, int control) {
  HWND hwnd = windows_[id]->controls[control].hwnd;
  if (!hwnd) return {};
  std::wstring buffer(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  buffer.resize(static_cast<std::size_t>(
      GetWindowTextW(hwnd, buffer.data(), static_cast<int>(buffer.size()))));
  return narrow(buffer);
}

void Win32Platform::moveControl(WindowId id, int control, int left, int top) {
  Window& window = *windows_[id];
  Control& c = window.controls[control];
  const RECT before = imageRect(window, c);
  c.leftTwips = left;
  c.topTwips = top;
  const RECT after = imageRect(window, c);
  InvalidateRect(window.hwnd, &before, TRUE);
  InvalidateRect(window.hwnd, &after, FALSE);
}

TwipsSize Win32Platform::controlSize(WindowId id, int control) {
  ensurePicture();
  const ControlSpec& design = *windows_[id]->controls[control].design;
  if (design.kind == ControlKind::Image) {
    const int w = picture_.width() > 0 ? picture_.width() : design.picturePixelsWide;
    const int h = picture_.height() > 0 ? picture_.height() : design.picturePixelsHigh;
    return {w * twipsPerPixel_, h * twipsPerPixel_};
  }
  return {static_cast<double>(design.rect.width), static_cast<double>(design.rect.height)};
}

// ---- Events ----

LRESULT CALLBACK Win32Platform::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window || !window->hwnd) return DefWindowProcW(hwnd, message, wParam, lParam);
  return window->platform->handle(*window, message, wParam, lParam);
}

LRESULT Win32Platform::handle(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window.hwnd, &client);
      HBRUSH brush = CreateSolidBrush(colourOf(window.design->background, COLOR_BTNFACE));
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_PAINT:
      onPaint(window);
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) - kFirstControlId;
      if (id >= 0 && id < static_cast<int>(window.controls.size())) {
        SetTextColor(dc, colourOf(window.controls[id].design->foreground, COLOR_BTNTEXT));
      }
      SetBkColor(dc, colourOf(window.design->background, COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (window.design->keyPreview) {
        window.form->onKeyDown(static_cast<int>(wParam), shiftState());
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      onMouseMove(window, lParam, wParam);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        const int id = LOWORD(wParam) - kFirstControlId;
        if (id >= 0 && id < static_cast<int>(window.controls.size()) &&
            window.controls[id].design->kind == ControlKind::Button) {
          window.form->onClick(id);
        }
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // The one control that takes the focus has it whenever its window is active.
      if (LOWORD(wParam) != WA_INACTIVE) {
        for (const Control& c : window.controls) {
          if (c.design->kind == ControlKind::Button && c.hwnd) {
            SetFocus(c.hwnd);
            return 0;
          }
        }
      }
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_SCREENSAVE) return 0;  // already running
      break;
    case WM_CLOSE:
      onClose(window);
      return 0;
    case kDecodePicture:
      if (ensurePicture()) InvalidateRect(window.hwnd, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window.hwnd, message, wParam, lParam);
}

void Win32Platform::onPaint(Window& window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window.hwnd, &paint);
  const COLORREF background = colourOf(window.design->background, COLOR_BTNFACE);
  for (const Control& c : window.controls) {
    if (c.design->kind != ControlKind::Image) continue;
    const RECT r = imageRect(window, c);
    picture_.draw(dc, r.left, r.top, background);
  }
  if (&window == saverWindow() && !notice_.empty()) {
    const RECT client = formScreen(window);
    const int margin = pixels(kNoticeMarginTwips);
    RECT line{client.left + margin, client.bottom - margin - MulDiv(24, dpi_, 72),
              client.right - margin, client.bottom - margin};
    HGDIOBJ old = SelectObject(dc, dialogFont_);
    SetTextColor(dc, kNoticeColour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, notice_.c_str(), static_cast<int>(notice_.size()), &line,
              DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS);
    SelectObject(dc, old);
  }
  EndPaint(window.hwnd, &paint);
}

void Win32Platform::onMouseMove(Window& window, LPARAM lParam, WPARAM wParam) {
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  // Movement over the picture belongs to the picture, not to the window's surface.
  for (const Control& c : window.controls) {
    if (c.design->kind != ControlKind::Image) continue;
    const RECT r = imageRect(window, c);
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return;
  }
  const int button = ((wParam & MK_LBUTTON) ? 1 : 0) | ((wParam & MK_RBUTTON) ? 2 : 0) |
                     ((wParam & MK_MBUTTON) ? 4 : 0);
  // Positions are on the forms' screen: negative to the left of the primary monitor and above it.
  const RECT screen = formScreen(window);
  window.form->onPointerMove(button, shiftState(), (x - screen.left) * twipsPerPixel_,
                             (y - screen.top) * twipsPerPixel_);
}

void Win32Platform::onClose(Window& window) {
  if (!window.design->controlBox || window.design->border == Border::Borderless) {
    endProgram();  // the saver window is closed only when the session asks
  }
  // The close box discards the window with its controls and timers.
  window.loaded = false;
  armTimers();
  HWND hwnd = window.hwnd;
  const bool wasActive = GetForegroundWindow() == hwnd;
  window.hwnd = nullptr;
  DestroyWindow(hwnd);
  Window* saver = saverWindow();
  if (wasActive && saver) SetForegroundWindow(saver->hwnd);
  window.form->onDiscard();  // a later use makes the window anew
}

// Tick n of a timer is due at its start + n x period, whatever the lateness of earlier ticks.
// One wakeup delivers every tick due by then, in time order; ties go to the window, then the
// control, made first.
void CALLBACK Win32Platform::onTimers(HWND, UINT, UINT_PTR, DWORD) {
  Win32Platform* self = timerOwner;
  if (!self) return;
  for (;;) {
    const auto next = nextDueTick(self->windows_);
    if (!next.window || next.atMs > self->nowMs() + kTimerSlackMs) break;
    ++next.window->controls[next.control].ticks;
    next.window->form->onTick(next.control);
  }
  self->armTimers();
}

void Win32Platform::armTimers() {
  const auto next = nextDueTick(windows_);
  if (!next.window) {
    if (timerId_) KillTimer(nullptr, timerId_);
    timerId_ = 0;
    return;
  }
  timerOwner = this;
  const std::int64_t wait = next.atMs - nowMs();
  timerId_ =
      SetTimer(nullptr, timerId_,
               static_cast<UINT>(wait < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : wait), onTimers);
}

// ---- Helpers ----

int Win32Platform::pixels(double twips) const {
  return roundToInt(twips / twipsPerPixel_);
}

RECT Win32Platform::imageRect(const Window& window, const Control& c) const {
  const RECT screen = formScreen(window);
  const int left = screen.left + pixels(c.leftTwips);
  const int top = screen.top + pixels(c.topTwips);
  return {left, top, left + picture_.width(), top + picture_.height()};
}

// Where the forms' screen lies inside a window: the primary monitor on the saver's surface.
RECT Win32Platform::formScreen(const Window& window) const {
  RECT client{};
  if (!window.design->maximized) {
    GetClientRect(window.hwnd, &client);
    return client;
  }
  const PixelRect& p = layout_.primary;
  return {p.x, p.y, p.x + p.width, p.y + p.height};
}

Win32Platform::Window* Win32Platform::saverWindow() {
  for (auto& window : windows_) {
    if (window->design->maximized && window->hwnd) return window.get();
  }
  return nullptr;
}

std::int64_t Win32Platform::nowMs() const {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart * 1000 / counterFrequency_.QuadPart;
}

}  // namespace velmor::win32
