#pragma once
// The saver's record for the admin: the Windows Application log, under the source "Velmor".

#include <string>

#include "platform/platform.h"

namespace velmor::win32 {

// The source's name, as the installer registers it with the message table in Velmor.scr.
inline constexpr wchar_t kEventSource[] = L"Velmor";

// Writes one event, the text its only insertion string, on a thread of its own, so that a slow
// or stopped event log service never holds up the saver. Does nothing when the log cannot be
// opened.
void reportEvent(SaverEvent event, const std::string& text);

// Whether an event is still being written.
bool eventsPending();
// Waits until every event is written, `withinMs` at most: the program ends only after that.
void finishEvents(unsigned long withinMs);

}  // namespace velmor::win32
