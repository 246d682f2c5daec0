#pragma once
// The saver's record for the admin on Linux. Where the systemd journal runs, each event is an
// entry of its own (identifier "velmor", a priority, one MESSAGE_ID per event, the event number
// and the batch file's path as fields); and "velmor: event <id>: <text>" is one line on standard
// error unless that already leads to the journal, as from a systemd unit. On that line a control
// character of the text is escaped; the journal's fields keep the text as it is.

#include <string>

#include "platform/platform.h"

namespace velmor::posix {

// Writes the event; `batchFile` is the file behind the velmor.bat the saver starts. Never blocks
// and never fails the saver: a journal that does not take the entry at once gets the standard-error
// line instead, and a closed or full standard error loses the line and nothing else.
void reportEvent(SaverEvent event, const std::string& text, const std::string& batchFile);

}  // namespace velmor::posix
