/*
 * Answers the host's service calls through Win32, converting between UTF-8 and UTF-16 at this
 * boundary; batch starts and event records are handed on to the launch and event log functions.
 */
#include "services/windows/services.h"

#include <windows.h>

#include "services/windows/eventlog.h"
#include "services/windows/launch.h"
#include "services/windows/text.h"

namespace velmor::win32 {

std::string WindowsServices::argumentText() {
  // Everything after the program's own name, which may be quoted, without surrounding blanks.
  const wchar_t* p = GetCommandLineW();
  // A quoted name may hold blanks, so it ends only at the next quote: "C:\My Apps\v.scr" /p 12
  // gives /p 12. Without a closing quote the result is empty.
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

std::string WindowsServices::programDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A return equal to the buffer size means the path was cut, so the buffer doubles. Failure
    // returns 0, which leaves an empty path and so an empty result.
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

StartResult WindowsServices::startProgram(const std::string& commandLine, int showState) {
  return startBatchFile(widen(commandLine), showState);
}

void WindowsServices::recordEvent(SaverEvent event, const std::string& text) {
  reportEvent(event, text);
}

}  // namespace velmor::win32
