#include "backends/win32/accessible.h"

#include <oleacc.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmor::win32::accessible {

namespace {

// Spelled out: mingw's oleacc import library has no data for them, and nothing here links
// oleacc.dll or oleaut32.dll by import.
constexpr IID kIidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidDispatch = {
    0x00020400, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidOleWindow = {
    0x00000114, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidAccessible = {
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr CLSID kClsidAccPropServices = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kIidAccPropServices = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
// UI Automation's LiveSetting property, which UI Automation reads from oleacc's annotations.
constexpr GUID kLiveSettingProperty = {
    0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kLivePolite = 1;
constexpr DWORD kLiveRegionChanged = 0x8019;  // EVENT_OBJECT_LIVEREGIONCHANGED, Windows 8 on

// Posted to a dialog: raise the live-region event of the label in lParam, if it still shows.
constexpr UINT kAnnounce = WM_APP + 0xA11;
// Posted to a button by its default action: press it, if it still shows and is enabled.
constexpr UINT kPress = WM_APP + 0xA12;

WNDPROC standardButtonProc = nullptr;
bool clientSeen = false;       // an accessibility client asked one of our windows
std::vector<HWND> liveLabels;  // marked live, until their dialog goes
std::vector<HWND> announcing;  // labels whose event is posted and not raised yet
IAccPropServices* services = nullptr;

bool contains(const std::vector<HWND>& list, HWND hwnd) {
  return std::ranges::find(list, hwnd) != list.end();
}

// Takes a window out of a list; true when it was there.
bool take(std::vector<HWND>& list, HWND hwnd) {
  const auto it = std::ranges::find(list, hwnd);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

bool isSelf(const VARIANT& child) {
  return child.vt == VT_EMPTY || (child.vt == VT_I4 && child.lVal == CHILDID_SELF);
}

HMODULE systemLibrary(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(path, n) + L'\\' + name).c_str());
}

template <typename Function>
Function entry(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

struct Api {
  LPFNLRESULTFROMOBJECT lresultFromObject = nullptr;
  LPFNCREATESTDACCESSIBLEOBJECT createStdAccessibleObject = nullptr;
  BSTR(WINAPI* sysAllocString)(const OLECHAR*) = nullptr;
  HRESULT(WINAPI* coCreateInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*) = nullptr;
};

// oleacc's, oleaut32's and COM's entries, loaded on first use, with COM started for the thread
// then; null where any is missing. Nothing else in the saver needs COM, so that a start with no
// reader loads none of it.
const Api* api() {
  static const Api loaded = [] {
    Api a;
    HMODULE oleacc = systemLibrary(L"oleacc.dll");
    HMODULE oleaut = systemLibrary(L"oleaut32.dll");
    HMODULE ole = systemLibrary(L"ole32.dll");
    a.lresultFromObject = entry<LPFNLRESULTFROMOBJECT>(oleacc, "LresultFromObject");
    a.createStdAccessibleObject =
        entry<LPFNCREATESTDACCESSIBLEOBJECT>(oleacc, "CreateStdAccessibleObject");
    a.sysAllocString = entry<BSTR(WINAPI*)(const OLECHAR*)>(oleaut, "SysAllocString");
    a.coCreateInstance = entry<decltype(a.coCreateInstance)>(ole, "CoCreateInstance");
    if (const auto start = entry<HRESULT(WINAPI*)(LPVOID, DWORD)>(ole, "CoInitializeEx")) {
      start(nullptr, COINIT_APARTMENTTHREADED);
    }
    return a;
  }();
  return loaded.lresultFromObject && loaded.createStdAccessibleObject && loaded.sysAllocString &&
                 loaded.coCreateInstance
             ? &loaded
             : nullptr;
}

// The object of one window's inside: the system's own object for it, with our role and, for a
// push button, its focus and a default action that presses it; a dialog is named by its caption.
class Element final : public IAccessible, public IOleWindow {
 public:
  Element(HWND hwnd, LONG role, IAccessible* standard)
      : hwnd_(hwnd), role_(role), standard_(standard) {}
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  // ---- IUnknown ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == kIidUnknown || iid == kIidDispatch || iid == kIidAccessible) {
      *out = static_cast<IAccessible*>(this);
    } else if (iid == kIidOleWindow) {
      *out = static_cast<IOleWindow*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // ---- IDispatch: clients call IAccessible's methods directly ----
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    return E_NOTIMPL;
  }

  // ---- IOleWindow: which window this is, for WindowFromAccessibleObject ----
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* hwnd) override {
    if (!hwnd) return E_POINTER;
    *hwnd = hwnd_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // ---- IAccessible: ours ----
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (!isSelf(child)) return standard_->get_accRole(child, role);
    if (!role) return E_POINTER;
    role->vt = VT_I4;
    role->lVal = role_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (!isSelf(child) || role_ != ROLE_SYSTEM_DIALOG) return standard_->get_accName(child, name);
    if (!name) return E_POINTER;
    wchar_t caption[256];
    const int n = GetWindowTextW(hwnd_, caption, 256);
    *name = n > 0 ? api()->sysAllocString(caption) : nullptr;
    return n > 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    const HRESULT hr = standard_->get_accState(child, state);
    if (!isSelf(child) || role_ != ROLE_SYSTEM_PUSHBUTTON || FAILED(hr) || state->vt != VT_I4) {
      return hr;
    }
    // Asked here, on the thread that owns the button, where the focus is known for certain;
    // hidden with its dialog as well as on its own.
    state->lVal &= ~(STATE_SYSTEM_FOCUSED | STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_UNAVAILABLE |
                     STATE_SYSTEM_INVISIBLE);
    if (!IsWindowVisible(hwnd_)) state->lVal |= STATE_SYSTEM_INVISIBLE;
    if (IsWindowEnabled(hwnd_)) {
      state->lVal |= STATE_SYSTEM_FOCUSABLE;
    } else {
      state->lVal |= STATE_SYSTEM_UNAVAILABLE;
    }
    if (GetFocus() == hwnd_) state->lVal |= STATE_SYSTEM_FOCUSED;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    if (!isSelf(child) || role_ != ROLE_SYSTEM_PUSHBUTTON) {
      return standard_->get_accDefaultAction(child, action);
    }
    if (!action) return E_POINTER;
    *action = api()->sysAllocString(L"Press");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
    if (!isSelf(child) || role_ != ROLE_SYSTEM_PUSHBUTTON) {
      return standard_->accDoDefaultAction(child);
    }
    if (!IsWindowVisible(hwnd_) || !IsWindowEnabled(hwnd_)) return DISP_E_MEMBERNOTFOUND;
    // Pressed from the loop, once the caller has its answer, as a click would be.
    return PostMessageW(hwnd_, kPress, 0, 0) ? S_OK : E_FAIL;
  }

  // ---- IAccessible: the system's own ----
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    return standard_->get_accParent(parent);
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    return standard_->get_accChildCount(count);
  }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return standard_->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    return standard_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
    return standard_->get_accDescription(child, text);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override {
    return standard_->get_accHelp(child, help);
  }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return standard_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* keys) override {
    return standard_->get_accKeyboardShortcut(child, keys);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
    return standard_->get_accFocus(child);
  }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
    return standard_->get_accSelection(children);
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
    return standard_->accSelect(flags, child);
  }
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override {
    return standard_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return standard_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
    return standard_->accHitTest(x, y, child);
  }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
    return standard_->put_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return standard_->put_accValue(child, value);
  }

 private:
  ~Element() { standard_->Release(); }

  LONG refs_ = 1;
  HWND hwnd_;
  LONG role_;
  IAccessible* standard_;
};

bool isClientObject(LPARAM objectId) {
  return static_cast<LONG>(static_cast<DWORD>(objectId)) == OBJID_CLIENT;
}

// The answer to WM_GETOBJECT for a window's inside: an object of ours in the role given.
std::optional<LRESULT> serve(HWND hwnd, LONG role, WPARAM wParam, LPARAM lParam) {
  clientSeen = true;
  const Api* a = isClientObject(lParam) ? api() : nullptr;
  IAccessible* standard = nullptr;
  if (!a ||
      FAILED(a->createStdAccessibleObject(hwnd, OBJID_CLIENT, kIidAccessible,
                                          reinterpret_cast<void**>(&standard))) ||
      !standard) {
    return std::nullopt;
  }
  auto* element = new Element(hwnd, role, standard);
  const LRESULT answer =
      a->lresultFromObject(kIidAccessible, wParam, static_cast<IAccessible*>(element));
  element->Release();  // the answer holds its own reference
  return answer;
}

IAccPropServices* propertyServices() {
  const Api* a = api();
  if (!services && (!a || FAILED(a->coCreateInstance(kClsidAccPropServices, nullptr,
                                                     CLSCTX_INPROC_SERVER, kIidAccPropServices,
                                                     reinterpret_cast<void**>(&services))))) {
    services = nullptr;
  }
  return services;
}

// Marks a label live (polite: readers finish what they are saying first) for UI Automation,
// which Narrator reads. Windows before 8, and Wine, do not implement it; the events go out anyway.
void markLive(HWND label) {
  if (contains(liveLabels, label)) return;
  liveLabels.push_back(label);
  if (IAccPropServices* s = propertyServices()) {
    VARIANT polite{};
    polite.vt = VT_I4;
    polite.lVal = kLivePolite;
    s->SetHwndProp(label, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kLiveSettingProperty,
                   polite);
  }
}

// A window goes: its labels' marks come off with it, and their events wait no more.
void forgetLabelsOf(HWND window) {
  std::vector<HWND> kept;
  for (HWND label : liveLabels) {
    if (GetParent(label) != window) {
      kept.push_back(label);
    } else if (services) {
      services->ClearHwndProps(label, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                               &kLiveSettingProperty, 1);
    }
  }
  liveLabels.swap(kept);
  std::erase_if(announcing, [window](HWND label) { return GetParent(label) == window; });
}

LRESULT CALLBACK buttonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETOBJECT) {
    if (const auto answer = serve(button, ROLE_SYSTEM_PUSHBUTTON, wParam, lParam)) return *answer;
  } else if (message == kPress) {
    if (IsWindowVisible(button) && IsWindowEnabled(button)) {
      SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    }
    return 0;
  }
  return CallWindowProcW(standardButtonProc, button, message, wParam, lParam);
}

}  // namespace

std::optional<LRESULT> handleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           bool dialog) {
  switch (message) {
    case WM_GETOBJECT:
      if (!dialog) return std::nullopt;
      return serve(window, ROLE_SYSTEM_DIALOG, wParam, lParam);
    case kAnnounce: {
      HWND label = reinterpret_cast<HWND>(lParam);
      if (take(announcing, label) && IsWindow(label) && IsWindowVisible(label)) {
        NotifyWinEvent(kLiveRegionChanged, label, OBJID_CLIENT, CHILDID_SELF);
      }
      return 0;
    }
    case WM_DESTROY:
      forgetLabelsOf(window);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void serveButton(HWND button) {
  const auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(buttonProc)));
  if (!standardButtonProc) standardButtonProc = previous;
}

void labelChanged(HWND label) {
  // Marked only once someone reads us: a run that nobody reads never loads oleacc.
  if (clientSeen) markLive(label);
  // Several changes in one step ("0", then "Shutting...") are heard once, as the last.
  if (contains(announcing, label)) return;
  if (PostMessageW(GetParent(label), kAnnounce, 0, reinterpret_cast<LPARAM>(label))) {
    announcing.push_back(label);
  }
}

}  // namespace velmor::win32::accessible
