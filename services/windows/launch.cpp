#include "services/windows/launch.h"

#include <windows.h>

#include "platform/batchcommand.h"
#include "services/windows/text.h"

namespace velmor::win32 {

namespace {

std::wstring fullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

std::wstring systemDirectory() {
  std::wstring dir(MAX_PATH, L'\0');
  const UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
  dir.resize(n < dir.size() ? n : 0);
  return dir;
}

StartResult failed(std::string reason) {
  return {false, std::move(reason)};
}

}  // namespace

StartResult startBatchFile(const std::wstring& commandLine, int showState) {
  std::wstring path = commandLine;
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') {
    path = path.substr(1, path.size() - 2);
  }
  // Collapses doubled separators (a drive root gives "C:\\velmor.bat") and names the folder.
  const std::wstring full = fullPath(path);
  const std::size_t slash = full.find_last_of(L'\\');
  if (full.empty() || slash == std::wstring::npos) return failed("the path is not valid");
  // From here on the file is named as the system spells it, in the notice and the event log.
  const auto cannotStart = [&full](std::string reason) {
    return StartResult{false, std::move(reason), narrow(full)};
  };
  const std::wstring folder = full.substr(0, slash + 1);
  const std::wstring file = full.substr(slash + 1);

  // Long paths need the \\?\ form even for a look.
  const std::wstring probe = full.size() >= MAX_PATH ? L"\\\\?\\" + full : full;
  const DWORD attributes = GetFileAttributesW(probe.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return cannotStart(errorText(GetLastError()));
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return cannotStart("it is a folder, not a batch file");
  // The interpreter runs the file from its own folder, which must fit a working directory.
  if (folder.size() >= MAX_PATH - 1) {
    return cannotStart("its folder's path is too long to run a batch file from");
  }

  // The interpreter by its full path in the system folder, never found through the current
  // directory or PATH; how it is told to run the file depends on where the file lies.
  const std::wstring system = systemDirectory();
  if (system.empty()) return cannotStart(errorText(GetLastError()));
  const BatchCommand batch = batchCommand(narrow(system), narrow(folder), narrow(file));
  if (!batch.refusal.empty()) return cannotStart(batch.refusal);
  const std::wstring interpreter = widen(batch.program);
  std::wstring command = widen(batch.commandLine);
  const std::wstring workingDirectory = widen(batch.workingDirectory);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showState);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(interpreter.c_str(), command.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      workingDirectory.c_str(), &startup, &process)) {
    return cannotStart(errorText(GetLastError()));
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {true, {}, narrow(full)};
}

}  // namespace velmor::win32
