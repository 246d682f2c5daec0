#pragma once
// The program-wide services on Linux: the command line, the program's folder (its real place,
// links followed), velmor.bat started from there, and the record on standard error.

#include <functional>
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

  // `then` hears of each event once it is recorded.
  void onRecorded(std::function<void(SaverEvent)> then) { recorded_ = std::move(then); }

 private:
  std::string argument_;
  std::string directory_;
  std::function<void(SaverEvent)> recorded_;
};

}  // namespace velmor::posix
