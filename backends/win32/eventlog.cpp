/*
 * Writes a saver event to the Windows event log on a short-lived thread, so the caller does not
 * wait for the log; the heap record passes from reportEvent to writeEvent, which frees it.
 */
#include "backends/win32/eventlog.h"

#include <windows.h>

#include "messages.h"  // made by windmc from resources/messages.mc
#include "backends/win32/text.h"

namespace velmor::win32 {

namespace {

// Event Viewer finds each event's text in the message table by the event's id.
static_assert(VELMOR_EVENT_STARTED == static_cast<int>(SaverEvent::Started));
static_assert(VELMOR_EVENT_STOPPED == static_cast<int>(SaverEvent::Stopped));
static_assert(VELMOR_EVENT_START_FAILED == static_cast<int>(SaverEvent::StartFailed));

// Holds its own text, since the caller's string may be gone when the thread reads it.
struct PendingEvent {
  WORD type;
  DWORD id;
  std::wstring text;
};

DWORD WINAPI writeEvent(void* parameter) {
  const auto* event = static_cast<const PendingEvent*>(parameter);
  // Without a log handle the event is dropped, but the record is still freed.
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
      static_cast<WORD>(event == SaverEvent::StartFailed ? EVENTLOG_ERROR_TYPE
                                                         : EVENTLOG_INFORMATION_TYPE),
      static_cast<DWORD>(event), widen(text)};
  if (HANDLE thread = CreateThread(nullptr, 0, writeEvent, pending, 0, nullptr)) {
    // Closing the handle leaves the thread running; the record is now the thread's.
    CloseHandle(thread);
  } else {
    delete pending;
  }
}

}  // namespace velmor::win32
