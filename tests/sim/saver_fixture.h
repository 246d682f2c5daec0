#pragma once
// One run of the real forms on the simulated backend, started as Windows starts a saver.

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "backends/sim/SimBackend.h"
#include "forms/Program.h"

namespace velmor::sim {

inline SimOptions withArgument(std::string argument, SimOptions options = {}) {
  options.argumentText = std::move(argument);
  return options;
}

struct SaverRun {
  explicit SaverRun(SimOptions options = withArgument("/s")) : sim(std::move(options)) {
    sim.deliver([this] { program.start(); });
  }

  // The log entries whose text starts with `prefix`.
  std::vector<LogEntry> entries(std::string_view prefix) const {
    std::vector<LogEntry> out;
    std::copy_if(sim.log().begin(), sim.log().end(), std::back_inserter(out),
                 [&](const LogEntry& e) { return e.what.starts_with(prefix); });
    return out;
  }
  // A point of the saver's own surface, clear of the picture and the dialog, with room to move
  // 100 twips in any direction.
  std::pair<double, double> clearSpot() const {
    const TwipsRect picture = sim.controlRect("frmScreen", "Picture1");
    const TwipsRect dialog = sim.windowRect("frmCancel");
    auto near = [](const TwipsRect& r, double x, double y) {
      return x > r.left - 200 && x < r.left + r.width + 200 && y > r.top - 200 &&
             y < r.top + r.height + 200;
    };
    const TwipsSize screen = sim.screenTwips();
    for (double fx : {0.1, 0.9, 0.5}) {
      for (double fy : {0.1, 0.9, 0.5}) {
        const double x = fx * screen.width;
        const double y = fy * screen.height;
        if (!near(picture, x, y) && !(sim.isVisible("frmCancel") && near(dialog, x, y))) {
          return {x, y};
        }
      }
    }
    ADD_FAILURE() << "no clear spot on the saver surface";
    return {0, 0};
  }
  std::string countdown() const { return sim.controlText("frmCancel", "lblCountDown"); }
  bool exitOnMove() const { return program.module.blnExitOnMove; }

  SimBackend sim;
  Program program{sim.platform()};
};

inline const std::string kDefaultLaunch = R"(start "C:\Program Files\Velmor\velmor.bat" 2)";

}  // namespace velmor::sim
