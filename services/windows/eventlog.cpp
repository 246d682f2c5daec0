#include "services/windows/eventlog.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "messages.h"  // made by windmc from resources/messages.mc
#include "services/windows/text.h"

namespace velmor::win32 {

namespace {

// Event Viewer finds each event's text in the message table by the event's id.
static_assert(VELMOR_EVENT_STARTED == static_cast<int>(SaverEvent::Started));
static_assert(VELMOR_EVENT_STOPPED == static_cast<int>(SaverEvent::Stopped));
static_assert(VELMOR_EVENT_START_FAILED == static_cast<int>(SaverEvent::StartFailed));
static_assert(VELMOR_EVENT_WINDOW_FAILED == static_cast<int>(SaverEvent::WindowFailed));

struct PendingEvent {
  WORD type;
  DWORD id;
  std::wstring text;
  DWORD delayMs;  // how long the tests make the log take
};

// The writers started and not yet seen done; only the event thread touches it.
std::vector<HANDLE> writers;

#ifdef VELMOR_TEST_SWITCHES
// VELMOR_TEST_EVENT_DELAY_MS: the test build's slow event log. The shipped saver has no such
// switch.
DWORD testDelayMs() {
  wchar_t value[16];
  const DWORD n = GetEnvironmentVariableW(L"VELMOR_TEST_EVENT_DELAY_MS", value, 16);
  return n > 0 && n < 16 ? static_cast<DWORD>(std::wcstoul(value, nullptr, 10)) : 0;
}
#else
constexpr DWORD testDelayMs() {
  return 0;
}
#endif

DWORD WINAPI writeEvent(void* parameter) {
  const auto* event = static_cast<const PendingEvent*>(parameter);
  if (event->delayMs) Sleep(event->delayMs);
  if (HANDLE log = RegisterEventSourceW(nullptr, kEventSource)) {
    const wchar_t* strings[] = {event->text.c_str()};
    ReportEventW(log, event->type, 0, event->id, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
  }
  delete event;
  return 0;
}

}  // namespace

void reportEvent(SaverEvent event, const std::string& text) {
  auto* pending = new PendingEvent{
      static_cast<WORD>(event == SaverEvent::StartFailed || event == SaverEvent::WindowFailed
                            ? EVENTLOG_ERROR_TYPE
                            : EVENTLOG_INFORMATION_TYPE),
      static_cast<DWORD>(event), widen(text), testDelayMs()};
  std::erase_if(writers, [](HANDLE writer) {
    if (WaitForSingleObject(writer, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(writer);
    return true;
  });
  if (HANDLE thread = CreateThread(nullptr, 0, writeEvent, pending, 0, nullptr)) {
    writers.push_back(thread);
  } else {
    delete pending;
  }
}

bool eventsPending() {
  return std::any_of(writers.begin(), writers.end(),
                     [](HANDLE writer) { return WaitForSingleObject(writer, 0) != WAIT_OBJECT_0; });
}

void finishEvents(unsigned long withinMs) {
  const ULONGLONG deadline = GetTickCount64() + withinMs;
  for (HANDLE writer : writers) {
    const ULONGLONG now = GetTickCount64();
    WaitForSingleObject(writer, now < deadline ? static_cast<DWORD>(deadline - now) : 0);
  }
}

}  // namespace velmor::win32
