// Any bytes as a velmor-sim event script: parsing never fails badly, and a script that parses
// plays on the real forms without a crash, a second launch or a launch after a stop.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "backends/sim/SimBackend.h"
#include "forms/Program.h"
#include "simulator/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const velmor::sim::Script script = velmor::sim::parseScript(in);
  if (script.errorLine != 0 && (script.error.empty() || !script.events.empty())) std::abort();
  velmor::sim::SimOptions options;
  options.argumentText = "/s";
  velmor::sim::SimBackend sim(options);
  velmor::Program program(sim.platform());
  sim.deliver([&] { program.start(); });
  velmor::sim::play(sim, script.events, 30000);
  if (sim.startCount() > 1) std::abort();
  // The dialog goes away before the launch only by the stop button or the close box, and then
  // nothing may start.
  int launchEvent = 0;
  for (const auto& entry : sim.log()) {
    if (entry.what.starts_with("start ")) launchEvent = entry.event;
  }
  for (const auto& entry : sim.log()) {
    if (launchEvent == 0) break;
    if ((entry.what == "hide frmCancel" || entry.what == "discard frmCancel") &&
        entry.event < launchEvent) {
      std::abort();
    }
  }
  return 0;
}
