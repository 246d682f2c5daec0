// Any argument text: the saver runs exactly when it is "/s" in some letter case, and otherwise
// shows nothing and ends at once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backends/sim/SimBackend.h"
#include "forms/Program.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmor::sim::SimOptions options;
  options.argumentText.assign(reinterpret_cast<const char*>(data), size);
  const bool runRequest = size == 2 && data[0] == '/' && (data[1] == 's' || data[1] == 'S');
  velmor::sim::SimBackend sim(options);
  velmor::Program program(sim.platform());
  sim.deliver([&] { program.start(); });
  sim.advanceTo(12000);
  if (runRequest) {
    if (sim.ended() || sim.startCount() != 1) std::abort();
  } else {
    if (!sim.ended() || sim.log().size() != 1 || sim.isVisible("frmScreen")) std::abort();
  }
  return 0;
}
