// Velmor.scr for Windows: make the backend and its host, load the saver, run the loop.

#include <windows.h>

#include "host/host.h"
#include "backends/win32/Win32Backend.h"
#include "services/windows/services.h"
#include "forms/Program.h"

namespace {

// DLLs come from the system folder only, never from the program's folder (where anyone who can
// write there could plant one) or the current directory. Resolved by name: older systems lack it.
void loadDllsFromSystemOnly() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto setDirectories = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDirectories) setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  loadDllsFromSystemOnly();
  velmor::win32::Win32Backend backend(instance);
  velmor::win32::WindowsServices services;
  velmor::host::Host host(backend, services);
  velmor::Program program(host);
  program.start();
  return backend.run();
}
