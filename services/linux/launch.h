#pragma once
// Starting the shutdown batch file on Linux: executed directly, no shell, nothing inherited but
// standard input, output and error, never waited for, and reaped when it ends.

#include <string>

#include "platform/platform.h"
#include "services/linux/filebehind.h"

namespace velmor::posix {

// `path` is the batch file's full path; the admin makes it an executable script with a #! line.
// Where `path` is a link, the result names the file behind it, which also gives the folder the
// script runs in.
StartResult startBatchFile(const std::string& path);

// Makes ended children vanish without a zombie; call once at start-up.
void reapChildrenAutomatically();

}  // namespace velmor::posix
