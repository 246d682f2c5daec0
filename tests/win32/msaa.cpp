// velmor-msaa: an accessibility client, out of the saver's process, the way a screen reader reads
// it through Microsoft Active Accessibility. Run under the same Wine as the saver.
//
//   velmor-msaa --watch MS   hooks the events a reader listens to, out of context, for MS
//                            milliseconds; prints "ready" once hooked, then for each event of a
//                            saver window (class VelmorForm) or one of its controls:
//     event=<focus|liveregion> t=<event time, ms> class=<window class> <object>
//     window <object> children=<n>      the object of the event's top-level window
//     child <object>                    each child of that object, in order
//   velmor-msaa --press      does the default action of the dialog's "STOP SHUTDOWN!" (shown or
//                            not), as a reader's "activate" does:
//     button <object>
//     press hr=<hex>
//
// where <object> is: role=<number> name="<text>" state=<hex> action="<default action>", with
// role=-1 when the object could not be had (hr=<hex> then says why).

#include <oleacc.h>
#include <windows.h>

#include <cstdio>
#include <deque>
#include <string>

namespace {

// mingw's import library gives IID_IAccessible as code, not data.
constexpr IID kIidAccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr DWORD kLiveRegionChanged = 0x8019;
constexpr wchar_t kSaverClass[] = L"VelmorForm";
constexpr wchar_t kDialogTitle[] = L"Webclient Closing.....";
constexpr wchar_t kButtonText[] = L"STOP SHUTDOWN!";

std::string utf8(const wchar_t* text, int length = -1) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  if (length < 0 && !out.empty()) out.pop_back();  // the terminator
  return out;
}

std::string text(BSTR value) {
  std::string out = value ? utf8(value, static_cast<int>(SysStringLen(value))) : std::string();
  SysFreeString(value);
  return out;
}

std::string className(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return utf8(name);
}

VARIANT childId(LONG id) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = id;
  return v;
}

std::string describe(IAccessible* object, LONG child, HRESULT hr = S_OK) {
  char line[1024];
  if (!object) {
    std::snprintf(line, sizeof(line), "role=-1 hr=%08lx", static_cast<unsigned long>(hr));
    return line;
  }
  const VARIANT id = childId(child);
  VARIANT role;
  VariantInit(&role);
  VARIANT state;
  VariantInit(&state);
  BSTR name = nullptr;
  BSTR action = nullptr;
  object->get_accRole(id, &role);
  object->get_accState(id, &state);
  object->get_accName(id, &name);
  object->get_accDefaultAction(id, &action);
  std::snprintf(line, sizeof(line), "role=%ld name=\"%s\" state=%08lx action=\"%s\"",
                role.vt == VT_I4 ? role.lVal : -1L, text(name).c_str(),
                state.vt == VT_I4 ? static_cast<unsigned long>(state.lVal) : 0UL,
                text(action).c_str());
  VariantClear(&role);
  VariantClear(&state);
  return line;
}

void printWindow(HWND top) {
  IAccessible* window = nullptr;
  const HRESULT hr = AccessibleObjectFromWindow(top, static_cast<DWORD>(OBJID_CLIENT),
                                                kIidAccessible, reinterpret_cast<void**>(&window));
  LONG count = 0;
  if (window) window->get_accChildCount(&count);
  std::printf("window %s children=%ld\n", describe(window, CHILDID_SELF, hr).c_str(), count);
  if (window && count > 0) {
    VARIANT children[16];
    LONG got = 0;
    AccessibleChildren(window, 0, count < 16 ? count : 16, children, &got);
    for (LONG i = 0; i < got; ++i) {
      if (children[i].vt == VT_DISPATCH && children[i].pdispVal) {
        IAccessible* child = nullptr;
        children[i].pdispVal->QueryInterface(kIidAccessible, reinterpret_cast<void**>(&child));
        std::printf("child %s\n", describe(child, CHILDID_SELF).c_str());
        if (child) child->Release();
      } else if (children[i].vt == VT_I4) {
        std::printf("child %s\n", describe(window, children[i].lVal).c_str());
      }
      VariantClear(&children[i]);
    }
  }
  if (window) window->Release();
}

struct Event {
  DWORD kind;
  HWND hwnd;
  LONG object;
  LONG child;
  DWORD time;
};

std::deque<Event> pending;
bool busy = false;

const char* nameOf(DWORD kind) {
  switch (kind) {
    case EVENT_OBJECT_FOCUS:
      return "focus";
    default:
      return "liveregion";
  }
}

// One event at a time, outside the hook: asking the saver pumps messages, which may bring more.
void drain() {
  if (busy) return;
  busy = true;
  while (!pending.empty()) {
    const Event e = pending.front();
    pending.pop_front();
    IAccessible* object = nullptr;
    VARIANT child;
    VariantInit(&child);
    const HRESULT hr = AccessibleObjectFromEvent(e.hwnd, static_cast<DWORD>(e.object),
                                                 static_cast<DWORD>(e.child), &object, &child);
    std::printf("event=%s t=%lu class=%s %s\n", nameOf(e.kind), e.time, className(e.hwnd).c_str(),
                describe(object, child.vt == VT_I4 ? child.lVal : CHILDID_SELF, hr).c_str());
    if (object) object->Release();
    if (e.kind != kLiveRegionChanged) printWindow(GetAncestor(e.hwnd, GA_ROOT));
    std::fflush(stdout);
  }
  busy = false;
}

void CALLBACK onEvent(HWINEVENTHOOK, DWORD kind, HWND hwnd, LONG object, LONG child, DWORD,
                      DWORD time) {
  if (!hwnd || className(GetAncestor(hwnd, GA_ROOT)) != utf8(kSaverClass)) return;
  pending.push_back({kind, hwnd, object, child, time});
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
}

int watch(DWORD milliseconds) {
  const DWORD flags = WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS;
  HWINEVENTHOOK hooks[] = {
      SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, onEvent, 0, 0, flags),
      SetWinEventHook(kLiveRegionChanged, kLiveRegionChanged, nullptr, onEvent, 0, 0, flags)};
  for (HWINEVENTHOOK hook : hooks) {
    if (!hook) {
      std::printf("hook failed %lu\n", GetLastError());
      return 1;
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  SetTimer(nullptr, 0, milliseconds, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    if (message.message == WM_APP) {
      drain();
      continue;
    }
    DispatchMessageW(&message);
  }
  for (HWINEVENTHOOK hook : hooks) UnhookWinEvent(hook);
  return 0;
}

int press() {
  HWND dialog = FindWindowW(kSaverClass, kDialogTitle);
  HWND button = dialog ? FindWindowExW(dialog, nullptr, L"Button", kButtonText) : nullptr;
  if (!button) {
    std::printf("no dialog with its button\n");
    return 1;
  }
  IAccessible* object = nullptr;
  const HRESULT got = AccessibleObjectFromWindow(button, static_cast<DWORD>(OBJID_CLIENT),
                                                 kIidAccessible, reinterpret_cast<void**>(&object));
  std::printf("button %s\n", describe(object, CHILDID_SELF, got).c_str());
  if (!object) return 1;
  const HRESULT hr = object->accDoDefaultAction(childId(CHILDID_SELF));
  std::printf("press hr=%08lx\n", static_cast<unsigned long>(hr));
  object->Release();
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (argc == 3 && command == L"--watch") return watch(static_cast<DWORD>(_wtoi(argv[2])));
  if (argc == 2 && command == L"--press") return press();
  std::fprintf(stderr, "usage: velmor-msaa --watch MS | --press\n");
  return 2;
}
