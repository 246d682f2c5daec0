#include "backends/win32/onesaver.h"

#include <windows.h>

namespace velmor::win32 {

void endUnlessFirstInTheSession() {
  // Never closed: the system lets go of it as the process ends, however it ends.
  if (!CreateMutexW(nullptr, FALSE, L"Local\\Velmor.scr") ||
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return;
  }
  static constexpr char kLine[] =
      "velmor: another Velmor saver runs in this session; this one ends and starts nothing\r\n";
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (error && error != INVALID_HANDLE_VALUE) {
    WriteFile(error, kLine, sizeof kLine - 1, &written, nullptr);
  }
  TerminateProcess(GetCurrentProcess(), 0);
}

}  // namespace velmor::win32
