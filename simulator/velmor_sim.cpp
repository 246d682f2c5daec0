// velmor-sim: runs the saver's forms on the simulated backend and prints the timeline.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "backends/sim/SimBackend.h"
#include "forms/Program.h"
#include "simulator/script.h"

namespace {

using velmor::sim::SimOptions;

constexpr char kUsage[] =
    "usage: velmor-sim [--screen WxH] [--twips-per-pixel N] [--dir PATH] [--for MS]\n"
    "                  [--events FILE] [--start-fails] [-- ARG...]\n";

struct Options {
  SimOptions sim;
  std::int64_t forMs = 20000;
  std::string eventsFile;
};

// Callers count on this not returning: the code after a call assumes the value was good.
[[noreturn]] void reject(const std::string& message) {
  std::cerr << "velmor-sim: " << message << "\n";
  std::exit(2);
}

// Splits at the first 'x', so in "1920x1080x2" the height "1080x2" is refused as a number. Width
// and height are written only when both are good, and the limit lets them fit an int.
bool parseScreen(std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  std::int64_t w = 0;
  std::int64_t h = 0;
  if (x == std::string_view::npos) return false;
  if (!velmor::sim::parseWholeNumber(text.substr(0, x), 100000, w) ||
      !velmor::sim::parseWholeNumber(text.substr(x + 1), 100000, h) || w == 0 || h == 0) {
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  int i = 1;
  // Steps i onto the option's value, which the loop then passes over. The value is taken as it
  // stands, even if it looks like an option.
  auto value = [&](std::string_view option) -> std::string_view {
    if (i + 1 >= argc) reject(std::string(option) + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else if (arg == "--screen") {
      const std::string_view v = value(arg);
      if (!parseScreen(v, options.sim.screenWidthPixels, options.sim.screenHeightPixels)) {
        reject("--screen takes WIDTHxHEIGHT in pixels, e.g. 1920x1080, not '" + std::string(v) +
               "'");
      }
    } else if (arg == "--twips-per-pixel") {
      const std::string_view v = value(arg);
      double n = 0;
      if (!velmor::sim::parseDecimal(v, n) || n <= 0 || n > 1440) {
        reject("--twips-per-pixel takes a number above 0 and at most 1440, not '" + std::string(v) +
               "'");
      }
      options.sim.twipsPerPixel = n;
    } else if (arg == "--dir") {
      options.sim.programDirectory = std::string(value(arg));
    } else if (arg == "--for") {
      const std::string_view v = value(arg);
      if (!velmor::sim::parseWholeNumber(v, 1'000'000'000'000, options.forMs)) {
        reject("--for takes whole virtual milliseconds, not '" + std::string(v) + "'");
      }
    } else if (arg == "--events") {
      options.eventsFile = std::string(value(arg));
    } else if (arg == "--start-fails") {
      options.sim.startFails = true;
    } else {
      reject("unknown option '" + std::string(arg) + "' (see --help)");
    }
  }
  // Joins what follows "--" with single spaces: "-- /s now" adds "/s now". Without "--" the loop
  // above has used up every argument and nothing is added.
  for (int first = i; i < argc; ++i) {
    if (i > first) options.sim.argumentText += ' ';
    options.sim.argumentText += argv[i];
  }
  return options;
}

// No file name gives an empty script without an error, so the program runs with no events; "-"
// reads standard input.
velmor::sim::Script readScript(const std::string& file) {
  if (file.empty()) return {};
  if (file == "-") return velmor::sim::parseScript(std::cin);
  std::ifstream in(file);
  if (!in) reject("cannot read events file '" + file + "'");
  return velmor::sim::parseScript(in);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  const velmor::sim::Script script = readScript(options.eventsFile);
  if (script.errorLine != 0) {
    reject(options.eventsFile + ":" + std::to_string(script.errorLine) + ": " + script.error);
  }

  velmor::sim::SimBackend sim(options.sim);
  // The program is built on the backend's platform, so sim is declared first and destroyed last.
  velmor::Program program(sim.platform());
  // The start is delivered ahead of the script, so even an event at 0 ms comes after it.
  sim.deliver([&] { program.start(); });
  velmor::sim::play(sim, script.events, options.forMs);

  std::string out;
  for (const velmor::sim::LogEntry& entry : sim.timeline()) {
    out += std::to_string(entry.ms) + " " + entry.what + "\n";
  }
  // Tells a run cut off by the time limit from one that ended by itself: with the default limit
  // the last line is "20000 running". The exit status is 0 either way.
  if (!sim.ended()) out += std::to_string(options.forMs) + " running\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
