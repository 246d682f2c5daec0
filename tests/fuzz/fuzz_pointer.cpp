// Any pointer positions, as raw doubles (huge, negative, NaN, infinite) and as ordinary screen
// positions: the saver's pointer rule never crashes and agrees with a plain model of the rule,
// held in wide integers, wherever the positions are ones a screen can have.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "backends/sim/SimBackend.h"
#include "forms/Program.h"
#include "platform/convert.h"

namespace {

struct Model {
  std::int64_t lastX = 0;
  std::int64_t lastY = 0;
  // True when this event ends the saver.
  bool move(double x, double y) {
    auto onAnyScreen = [](double v) { return v >= -2147483648.0 && v <= 2147483647.0; };
    if (!onAnyScreen(x) || !onAnyScreen(y)) return false;
    if (lastX == 0) lastX = std::llrint(x);
    if (lastY == 0) lastY = std::llrint(y);
    const double lx = static_cast<double>(lastX);
    const double ly = static_cast<double>(lastY);
    const bool ends = x >= lx + 10 || x <= lx - 10 || y >= ly + 10 || y <= ly - 10;
    lastX = std::llrint(x);
    lastY = std::llrint(y);
    return ends;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte picks raw doubles or 16-bit screen steps.
  const bool raw = data[0] & 1;
  ++data;
  --size;
  velmor::sim::SimOptions options;
  options.argumentText = "/s";
  velmor::sim::SimBackend sim(options);
  velmor::Program program(sim.platform());
  sim.deliver([&] { program.start(); });
  sim.advanceTo(11000);  // the launch sets the flag
  Model model;
  const std::size_t step = raw ? 16 : 4;
  for (std::size_t i = 0; i + step <= size && !sim.ended(); i += step) {
    double x = 0;
    double y = 0;
    if (raw) {
      std::memcpy(&x, data + i, 8);
      std::memcpy(&y, data + i + 8, 8);
    } else {
      // Whole pixels at 15 twips, or a half twip off them, across a 4000-pixel screen.
      x = (data[i] | (data[i + 1] & 0x0F) << 8) * 15.0 + ((data[i + 1] & 0x10) ? 0.5 : 0);
      y = data[i + 2] * 240.0 + ((data[i + 3] & 0x10) ? 0.5 : 0) + (data[i + 3] & 0x0F);
    }
    const bool modelEnds = model.move(x, y);
    sim.deliver([&] { program.screen.onPointerMove(0, 0, x, y); });
    if (modelEnds != sim.ended()) std::abort();
  }
  return 0;
}
