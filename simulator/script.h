#pragma once
// The event scripts of velmor-sim: one event a line, "<ms> <verb> [args]".

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "backends/sim/SimBackend.h"

namespace velmor::sim {

struct ScriptEvent {
  enum class Verb { Key, Move, Click, Close, Activate, Hold };
  std::int64_t ms = 0;
  Verb verb = Verb::Key;
  int keyCode = 0;
  double x = 0;
  double y = 0;
  std::string window;  // for Activate and Close
  std::int64_t holdMs = 0;  // for Hold
};

struct Script {
  std::vector<ScriptEvent> events;
  int errorLine = 0;  // 0: the whole script is good
  std::string error;
};

// Reads a whole script; on the first malformed line, stops with its number and what is wrong.
Script parseScript(std::istream& in);

// Parsers of the plain numbers the scripts and the command line take; false when malformed.
bool parseWholeNumber(std::string_view text, std::int64_t max, std::int64_t& out);
bool parseDecimal(std::string_view text, double& out);

// Runs the script's events at their times, up to and including `untilMs`.
void play(SimBackend& sim, const std::vector<ScriptEvent>& events, std::int64_t untilMs);

}  // namespace velmor::sim
