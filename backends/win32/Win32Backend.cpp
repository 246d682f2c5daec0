#include "backends/win32/Win32Backend.h"

#include <windowsx.h>

#include "backends/win32/accessible.h"
#include "backends/win32/monitors.h"
#include "backends/win32/onesaver.h"
#include "resources/resource_ids.h"
#include "services/windows/eventlog.h"
#include "services/windows/text.h"

namespace velmor::win32 {

namespace {

constexpr wchar_t kWindowClass[] = L"VelmorForm";
constexpr int kFirstControlId = 1000;  // a child's id is this plus its index in the design
constexpr std::uint32_t kNoticeColour = RGB(255, 255, 255);
constexpr UINT kRunTask = WM_APP + 1;  // lParam: a std::function<void()> to run and delete
constexpr DWORD kEventWaitMs = 2000;

// The one thread timer's callback carries no data of its own.
Win32Backend* timerOwner = nullptr;

// Rgb values hold red in the high byte, while a COLORREF holds it in the low one, so the bytes are
// swapped: 0x336699 becomes COLORREF 0x996633. A System value is an index for GetSysColor, as
// platformDefault is.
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

#ifdef VELMOR_TEST_SWITCHES
// The test build's way to have the window system refuse a window: VELMOR_TEST_REFUSE_WINDOW
// names it. The shipped saver has no such switch.
bool refusedForTests(std::string_view window) {
  wchar_t name[64];
  const DWORD n = GetEnvironmentVariableW(L"VELMOR_TEST_REFUSE_WINDOW", name, 64);
  return n > 0 && n < 64 && narrow(std::wstring_view(name, n)) == window;
}
// VELMOR_TEST_REFUSE_TIMER: the test build's system with no timer left to give.
bool timerRefusedForTests() {
  return GetEnvironmentVariableW(L"VELMOR_TEST_REFUSE_TIMER", nullptr, 0) > 0;
}
#else
constexpr bool refusedForTests(std::string_view /*window*/) {
  return false;
}
constexpr bool timerRefusedForTests() {
  return false;
}
#endif

// A RECT holds edges, not sizes, with right and bottom just outside: x 10, y 20, width 30, height
// 40 gives 10, 20, 40, 60.
RECT rectOf(const PixelRect& r) {
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

}  // namespace

Win32Backend::Win32Backend(HINSTANCE instance) : instance_(instance) {
  QueryPerformanceFrequency(&counterFrequency_);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_VELMOR));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kWindowClass;
  // Without the class no window can be made: each attempt then says why, with the system's reason.
  if (!RegisterClassExW(&windowClass)) classError_ = GetLastError();
}

int Win32Backend::run() {
  MSG message;
  // GetMessageW gives 0 on WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Keys go to the host first, whichever control of the window has the focus.
    if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) {
      // The message may be addressed to a button, so windowOf climbs to the form that holds it. A
      // key the host takes is neither translated nor dispatched, so the focused control never sees
      // it.
      const std::optional<WindowId> window = windowOf(message.hwnd);
      if (window && host_->keyDown(*window, static_cast<int>(message.wParam), shiftState())) {
        continue;
      }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

// ---- Program-wide services ----

// Every record is written before the program ends, a slow log waited for two seconds at most;
// the windows go first, so that the user is not kept waiting.
void Win32Backend::endProgram() {
  if (eventsPending()) {
    for (const auto& native : natives_) {
      if (native && native->hwnd) ShowWindow(native->hwnd, SW_HIDE);
    }
    finishEvents(kEventWaitMs);
  }
  // At once: ExitProcess would first call every loaded DLL's detach code, which the user waits
  // for and nothing needs, every record being written by now.
  TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);  // not reached: the call above ends this thread with the process
}

// ---- Clock and timer ----

std::int64_t Win32Backend::nowMs() {
  // Whole seconds and the rest apart: counter x 1000 would overflow after weeks of uptime.
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  const std::int64_t frequency = counterFrequency_.QuadPart;
  // At 10,000,000 ticks a second, a counter of 123,456,789 gives 12 whole seconds, 12000 ms, and a
  // rest of 3,456,789 ticks, 345 ms: 12345 in all.
  return counter.QuadPart / frequency * 1000 + counter.QuadPart % frequency * 1000 / frequency;
}

// Called from DispatchMessageW in run, on the same thread as the window messages, so a timer event
// needs no locking but waits until the handler before it returns.
void CALLBACK Win32Backend::onTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (timerOwner) timerOwner->host_->timerFired();
}

bool Win32Backend::armTimer(std::int64_t delayMs, std::string& reason) {
  timerOwner = this;
  UINT_PTR id = 0;
  if (timerRefusedForTests()) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);  // as on a desktop out of its user objects
  } else {
    id = SetTimer(nullptr, timerId_,
                  static_cast<UINT>(delayMs < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : delayMs),
                  onTimer);
  }
  if (!id) {
    reason = errorText(GetLastError());
    return false;
  }
  timerId_ = id;
  return true;
}

void Win32Backend::disarmTimer() {
  if (timerId_) KillTimer(nullptr, timerId_);
  timerId_ = 0;
}

// ---- The display and native windows ----

host::Display Win32Backend::openDisplay() {
  endUnlessFirstInTheSession();
  // Twips follow the screen's real DPI, so sizes and the pointer threshold keep their meaning
  // at every scaling; the primary monitor's own DPI where Windows tells it.
  const MonitorLayout layout = desktopLayout();
  HDC screen = GetDC(nullptr);
  dpi_ = layout.dpi > 0 ? layout.dpi : GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  if (dpi_ <= 0) dpi_ = 96;
  return {layout, 1440.0 / dpi_};
}

// Accepts a form or any control in it. The check for a null hwnd keeps a destroyed window's entry
// from matching when GetAncestor itself gives null.
std::optional<WindowId> Win32Backend::windowOf(HWND hwnd) const {
  HWND top = GetAncestor(hwnd, GA_ROOT);
  for (const auto& native : natives_) {
    if (native && native->hwnd && native->hwnd == top) return native->id;
  }
  return std::nullopt;
}

HWND Win32Backend::hwndOf(WindowId window) const {
  return window < static_cast<WindowId>(natives_.size()) && natives_[window]
             ? natives_[window]->hwnd
             : nullptr;
}

bool Win32Backend::createNative(WindowId id, std::string& reason) {
  const WindowDesign& design = *host_->window(id).design;
  // Neither window is owned by the other or stays on top; tool windows stay out of the taskbar.
  DWORD style = WS_POPUP;
  DWORD exStyle = design.showInTaskbar ? WS_EX_APPWINDOW : WS_EX_TOOLWINDOW;
  if (design.border == Border::FixedToolWindow) style |= WS_CAPTION;
  if (design.controlBox) style |= WS_SYSMENU;
  if (design.minButton) style |= WS_MINIMIZEBOX;
  if (design.maxButton) style |= WS_MAXIMIZEBOX;

  const PixelSize inside = host_->insidePixels(id);
  RECT frame{0, 0, inside.width, inside.height};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const PixelRect place =
      host_->placement(id, {frame.right - frame.left, frame.bottom - frame.top});

  if (classError_) {
    reason = errorText(classError_);
    return false;
  }
  if (natives_.size() <= static_cast<std::size_t>(id)) natives_.resize(id + 1);
  natives_[id] = std::make_unique<Native>(Native{this, id});
  Native& native = *natives_[id];
  if (refusedForTests(design.name)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // as on a desktop out of heap
  } else {
    native.hwnd =
        CreateWindowExW(exStyle, kWindowClass, widen(design.caption).c_str(), style, place.x,
                        place.y, place.width, place.height, nullptr, nullptr, instance_, &native);
  }
  if (native.hwnd && createControls(native)) return true;
  reason = errorText(GetLastError());
  destroyNative(id);
  return false;
}

bool Win32Backend::createControls(Native& native) {
  // Every child sits directly on the window, where the host places it.
  const host::WindowState& state = host_->window(native.id);
  native.controls.assign(state.controls.size(), nullptr);
  for (std::size_t i = 0; i < state.controls.size(); ++i) {
    const ControlDesign& design = *state.controls[i].design;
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
    const PixelRect r = host_->widgetPixels(native.id, static_cast<int>(i));
    HWND child = CreateWindowExW(0, kind, widen(state.controls[i].text).c_str(), style, r.x, r.y,
                                 r.width, r.height, native.hwnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i)),
                                 instance_, nullptr);
    if (!child) return false;
    native.controls[i] = child;
    if (design.kind == ControlKind::Button) accessible::serveButton(child);
    HFONT font = dialogFont();
    if (!design.font.face.empty() || design.font.points > 0) {
      // A font the system cannot make leaves the dialog font, which is still readable.
      if (HFONT own =
              CreateFontW(-host_->fontPixels(design.font.points > 0 ? design.font.points : 8), 0, 0,
                          0, design.font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, widen(design.font.face).c_str())) {
        native.fonts.push_back(own);
        font = own;
      }
    }
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  return true;
}

// SW_SHOW also activates the window, so WM_ACTIVATE can reach the host before this call returns.
void Win32Backend::showNative(WindowId id) {
  ShowWindow(hwndOf(id), SW_SHOW);
}

void Win32Backend::hideNative(WindowId id) {
  ShowWindow(hwndOf(id), SW_HIDE);
}

// The system draws every caption of ours, and acts on the close box's key (Alt+F4) itself.
bool Win32Backend::drawsCloseBox(WindowId /*window*/) const {
  return false;
}

// A reader hears the dialog go by the focus moving to the saver's window; a record adds nothing.
void Win32Backend::onRecorded(SaverEvent /*event*/) {}

// Posted, so the host hears restored from the message loop and not inside its own call. It hears
// it even if the window was not minimized.
void Win32Backend::restoreNative(WindowId id) {
  post(id, [this, id] {
    if (HWND hwnd = hwndOf(id); hwnd && IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
    host_->restored(id);
  });
}

void Win32Backend::activateNative(WindowId id) {
  SetForegroundWindow(hwndOf(id));
}

void Win32Backend::focusNative(WindowId id, int control) {
  if (HWND child = natives_[id] ? natives_[id]->controls[control] : nullptr) SetFocus(child);
}

// Made on first use, since its size comes from the host, then kept for controls and for the notice
// in onPaint. The negative height asks for the height of the characters without the internal
// leading.
HFONT Win32Backend::dialogFont() {
  if (!dialogFont_) {
    dialogFont_ = CreateFontW(-host_->fontPixels(8), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                              DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                              DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
  }
  return dialogFont_;
}

void Win32Backend::destroyNative(WindowId id) {
  // Messages that come while it goes are the system's own business.
  Native& native = *natives_[id];
  HWND hwnd = native.hwnd;
  native.hwnd = nullptr;
  if (hwnd) DestroyWindow(hwnd);
  // Its controls went with it, and with them the last use of their fonts.
  for (HFONT font : native.fonts) DeleteObject(font);
  native.fonts.clear();
}

void Win32Backend::maximizeNative(WindowId id) {
  // A borderless window covering every monitor exactly, taskbars included.
  const PixelRect place = host_->placement(id, {});
  // SW_MAXIMIZE would fill just one monitor, so the rectangle is set directly. The flags leave the
  // stacking order and the active window as they are.
  SetWindowPos(hwndOf(id), nullptr, place.x, place.y, place.width, place.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Backend::moveNative(WindowId id, PixelRect outer) {
  SetWindowPos(hwndOf(id), nullptr, outer.x, outer.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// RDW_UPDATENOW paints before the call returns, so the user sees the new state even if the handler
// goes on working and no message is pumped.
void Win32Backend::repaintNow(WindowId id) {
  RedrawWindow(hwndOf(id), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// ---- Controls and painting ----

void Win32Backend::textChanged(WindowId id, int control) {
  // Images and timers have no handle and are passed over. The label's change is announced after
  // the new text is set, so a reader that asks at once gets the new one.
  if (HWND hwnd = natives_[id]->controls[control]) {
    SetWindowTextW(hwnd, widen(host_->window(id).controls[control].text).c_str());
    if (host_->window(id).controls[control].design->kind == ControlKind::Label) {
      accessible::labelChanged(hwnd);
    }
  }
}

void Win32Backend::imageMoved(WindowId id, int /*control*/, PixelRect before, PixelRect after) {
  const RECT was = rectOf(before);
  const RECT now = rectOf(after);
  // The old place needs erasing, or the picture would stay there. One TRUE is enough, because
  // Windows erases the whole pending region if any part of it asks. Painting waits for the next
  // WM_PAINT.
  InvalidateRect(hwndOf(id), &was, TRUE);
  InvalidateRect(hwndOf(id), &now, FALSE);
}

void Win32Backend::noticeChanged(WindowId saver) {
  // The notice is drawn with a transparent background, so without erasing, the old line would show
  // through the new one.
  InvalidateRect(hwndOf(saver), nullptr, TRUE);
}

std::optional<PixelSize> Win32Backend::decodePicture() {
  picture_.load();
  return PixelSize{picture_.width(), picture_.height()};
}

void Win32Backend::invalidate(WindowId id) {
  InvalidateRect(hwndOf(id), nullptr, FALSE);
}

// The message carries a raw pointer and owns the task once it is queued; handle takes it back and
// frees it. If queuing fails, the task is deleted here and never runs.
void Win32Backend::post(WindowId id, std::function<void()> task) {
  auto* posted = new std::function<void()>(std::move(task));
  if (!PostMessageW(hwndOf(id), kRunTask, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

// ---- Events ----

LRESULT CALLBACK Win32Backend::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* native = reinterpret_cast<Native*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // What screen readers ask of the window, and the events it raises for them: every window but
  // the saver's own is a dialog to them.
  const bool dialog = native && native->backend->host_->saverWindow() != native->id;
  if (const auto answer = accessible::handleWindowMessage(hwnd, message, wParam, lParam, dialog)) {
    return *answer;
  }
  if (!native || !native->hwnd) return DefWindowProcW(hwnd, message, wParam, lParam);
  return native->backend->handleMessage(*native, message, wParam, lParam);
}

LRESULT Win32Backend::handleMessage(Native& native, UINT message, WPARAM wParam, LPARAM lParam) {
  const host::WindowState& state = host_->window(native.id);
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(native.hwnd, &client);
      HBRUSH brush = CreateSolidBrush(colourOf(state.design->background, COLOR_BTNFACE));
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_PAINT:
      onPaint(native);
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) - kFirstControlId;
      if (id >= 0 && id < static_cast<int>(state.controls.size())) {
        SetTextColor(dc, colourOf(state.controls[id].design->foreground, COLOR_BTNTEXT));
      }
      SetBkColor(dc, colourOf(state.design->background, COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_MOUSEMOVE: {
      const int buttons = ((wParam & MK_LBUTTON) ? 1 : 0) | ((wParam & MK_RBUTTON) ? 2 : 0) |
                          ((wParam & MK_MBUTTON) ? 4 : 0);
      // Windows reports a move as well wherever a window went, came or moved under a pointer
      // at rest: the host tells them apart by the point on the screen.
      POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(native.hwnd, &screen);
      host_->pointerMoved(native.id, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), screen.x,
                          screen.y, buttons, shiftState());
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        const int id = LOWORD(wParam) - kFirstControlId;
        if (id >= 0 && id < static_cast<int>(state.controls.size())) {
          host_->buttonClicked(native.id, id);
        }
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // Where the host put the focus, the system must not move it.
      if (LOWORD(wParam) != WA_INACTIVE && host_->activated(native.id)) return 0;
      break;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) host_->minimized(native.id);
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_SCREENSAVE) return 0;  // already running
      break;
    case WM_CLOSE:
      host_->closeRequested(native.id);
      return 0;
    case kRunTask: {
      const std::unique_ptr<std::function<void()>> task(
          reinterpret_cast<std::function<void()>*>(lParam));
      (*task)();
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(native.hwnd, message, wParam, lParam);
}

// Draws the images first, then the notice over them, in the window that saverWindow names.
// BeginPaint also marks the region as painted; without it, WM_PAINT would keep coming.
void Win32Backend::onPaint(const Native& native) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(native.hwnd, &paint);
  const host::WindowState& state = host_->window(native.id);
  const COLORREF background = colourOf(state.design->background, COLOR_BTNFACE);
  for (int c = 0; c < static_cast<int>(state.controls.size()); ++c) {
    if (state.controls[c].design->kind != ControlKind::Image) continue;
    const PixelRect r = host_->imagePixels(native.id, c);
    picture_.draw(dc, r.x, r.y, background);
  }
  if (host_->saverWindow() == native.id && !host_->notice().empty()) {
    const PixelRect area = host_->noticeArea(native.id);
    const int bottom = area.y + area.height;
    // A strip along the bottom of the area: with a bottom of 1080 and a fontPixels(24) of 32, it
    // runs from 1048 to 1080. DT_BOTTOM sets the line on its lower edge and works only with
    // DT_SINGLELINE.
    RECT box{area.x, bottom - host_->fontPixels(24), area.x + area.width, bottom};
    HGDIOBJ old = SelectObject(dc, dialogFont());
    // The host chooses the line for this width by measuring through the callback. The font must be
    // selected first, since the text is measured with whatever font dc holds.
    const std::wstring line = widen(host_->noticeLine(area.width, [dc](std::string_view text) {
      const std::wstring wide = widen(text);
      SIZE size{};
      GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
      return static_cast<int>(size.cx);
    }));
    SetTextColor(dc, kNoticeColour);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &box,
              DT_LEFT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
  }
  EndPaint(native.hwnd, &paint);
}

}  // namespace velmor::win32
