// A program planted where a careless launcher might find it (cmd.exe in the saver's folder,
// Program.exe at the root of a path with blanks). If it ever runs, it leaves "PLANTED-RAN" next
// to itself, naming itself, and the test fails.

#include <windows.h>

#include <string>

int wmain() {
  wchar_t self[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring marker = self;
  marker = marker.substr(0, marker.find_last_of(L'\\') + 1) + L"PLANTED-RAN";
  HANDLE file = CreateFileW(marker.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, self, static_cast<DWORD>(wcslen(self) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
  }
  return 0;
}
