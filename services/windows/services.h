#pragma once
// The program-wide services on Windows: the command line, the program's folder, velmor.bat
// started through the system's cmd.exe, and the record in the Application log.

#include <string>

#include "host/services.h"

namespace velmor::win32 {

class WindowsServices final : public host::Services {
 public:
  std::string argumentText() override;
  std::string programDirectory() override;
  StartResult startProgram(const std::string& commandLine, int showState) override;
  void recordEvent(SaverEvent event, const std::string& text) override;
};

}  // namespace velmor::win32
