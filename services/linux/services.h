#pragma once
// The program-wide services on Linux: the command line, the program's folder (its real place,
// links followed), velmor.bat started from there, and the record on standard error.

#include <string>

#include "host/services.h"

namespace velmor::posix {

class LinuxServices final : public host::Services {
 public:
  LinuxServices(int argc, char** argv);

  std::string argumentText() override { return argument_; }
  std::string programDirectory() override { return directory_; }
  StartResult startProgram(const std::string& commandLine, int showState) override;
  void recordEvent(SaverEvent event, const std::string& text) override;

 private:
  static constexpr const char* kBatchFileName = "velmor.bat";

  std::string argument_;
  std::string directory_;
  std::string directoryUnknown_;  // why the program's folder is not known; empty when it is
};

}  // namespace velmor::posix
