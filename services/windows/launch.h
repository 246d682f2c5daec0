#pragma once
// Starting the shutdown batch file without letting anything in its folder, the current directory
// or the environment choose what actually runs.

#include <string>

#include "platform/platform.h"

namespace velmor::win32 {

// `commandLine` is a batch file's quoted full path and nothing else.
StartResult startBatchFile(const std::wstring& commandLine, int showState);

}  // namespace velmor::win32
