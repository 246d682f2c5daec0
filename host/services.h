#pragma once
// The program-wide services the forms use that have nothing to do with windows: what the program
// was started with and where it lies, starting a program, and the record for the admin. The host
// passes them through as they are; each platform has its own.

#include <string>

#include "platform/platform.h"

namespace velmor::host {

class Services {
 public:
  virtual std::string argumentText() = 0;
  virtual std::string programDirectory() = 0;
  virtual StartResult startProgram(const std::string& commandLine, int showState) = 0;
  virtual void recordEvent(SaverEvent event, const std::string& text) = 0;

 protected:
  ~Services() = default;
};

}  // namespace velmor::host
