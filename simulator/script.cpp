/*
 * Reads event scripts into checked lists of events and plays them on the simulated backend.
 * parseScript cuts each line's comment, splits the rest into words and has parseEvent fill in one
 * event, then checks its time against the events before it. An error anywhere leaves a script with
 * no events, just the line number and the reason. play relies on the time order that parseScript
 * enforces, and moves the simulated clock forward from one event to the next.
 */
#include "simulator/script.h"

#include <charconv>
#include <sstream>

namespace velmor::sim {

namespace {

// Bounds both event times and hold-up lengths, so a hold-up's end is at most twice this and cannot
// overflow 64 bits.
constexpr std::int64_t kMaxMs = 1'000'000'000'000;  // about 31 years of virtual time
constexpr std::int64_t kMaxKeyCode = 65535;

// The words are views into the caller's line, good only until that line changes. A carriage return
// counts as a blank, so lines ending in CR LF read the same.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Trailing blanks leave i equal to start at the line's end, and no empty word is added.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Empty when the words make a good event, else what is wrong with them.
std::string parseEvent(const std::vector<std::string_view>& w, ScriptEvent& event) {
  // The caller skips lines without words, so w[0] exists here.
  if (!parseWholeNumber(w[0], kMaxMs, event.ms)) return "bad time '" + std::string(w[0]) + "'";
  if (w.size() < 2) return "missing verb";
  const std::string_view verb = w[1];
  const std::size_t args = w.size() - 2;
  auto wrongCount = [&](std::size_t wanted) {
    return "'" + std::string(verb) + "' takes " + std::to_string(wanted) + " argument" +
           (wanted == 1 ? "" : "s");
  };
  if (verb == "key") {
    event.verb = ScriptEvent::Verb::Key;
    if (args != 1) return wrongCount(1);
    std::int64_t code = 0;
    if (!parseWholeNumber(w[2], kMaxKeyCode, code))
      return "bad key code '" + std::string(w[2]) + "'";
    event.keyCode = static_cast<int>(code);
  } else if (verb == "move") {
    event.verb = ScriptEvent::Verb::Move;
    if (args != 2) return wrongCount(2);
    if (!parseDecimal(w[2], event.x) || !parseDecimal(w[3], event.y)) {
      return "bad position '" + std::string(w[2]) + " " + std::string(w[3]) + "'";
    }
  } else if (verb == "click") {
    event.verb = ScriptEvent::Verb::Click;
    if (args != 0) return wrongCount(0);
  } else if (verb == "hold") {
    event.verb = ScriptEvent::Verb::Hold;
    if (args != 1) return wrongCount(1);
    if (!parseWholeNumber(w[2], kMaxMs, event.holdMs)) {
      return "bad hold-up length '" + std::string(w[2]) + "'";
    }
  } else if (verb == "close" || verb == "activate") {
    // A close names its window only when it is not the dialog's close box.
    const bool close = verb == "close";
    event.verb = close ? ScriptEvent::Verb::Close : ScriptEvent::Verb::Activate;
    if (close && args == 0) {
      event.window = "frmCancel";
      return {};
    }
    if (args != 1) return wrongCount(1);
    if (w[2] != "frmScreen" && w[2] != "frmCancel") {
      return "no window '" + std::string(w[2]) + "' (frmScreen or frmCancel)";
    }
    event.window = std::string(w[2]);
  } else {
    return "unknown verb '" + std::string(verb) + "'";
  }
  return {};
}

}  // namespace

// Requiring a leading digit refuses the minus sign that from_chars would accept. "12a" fails
// because parsing stops before the end, and a number too big for 64 bits fails through the error
// code. On failure out keeps its old value.
bool parseWholeNumber(std::string_view text, std::int64_t max, std::int64_t& out) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) return false;
  out = value;
  return true;
}

// The shape is checked by hand before the stream sees the text: "-12.5" passes, while "+5", ".5",
// "5." and "1e3" do not.
bool parseDecimal(std::string_view text, double& out) {
  // Plain decimals only: an optional minus, digits, and an optional fraction.
  std::size_t i = text.starts_with('-') ? 1 : 0;
  const std::size_t intStart = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == intStart) return false;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fracStart = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == fracStart) return false;
  }
  if (i != text.size() || text.size() > 64) return false;
  std::istringstream in{std::string(text)};
  // The classic locale keeps '.' the decimal point whatever the global locale is.
  in.imbue(std::locale::classic());
  in >> out;
  return !in.fail();
}

Script parseScript(std::istream& in) {
  Script script;
  std::string line;
  std::int64_t lastMs = 0;
  std::int64_t resumesAt = 0;  // the end of the last hold-up: nothing happens inside one
  for (int number = 1; std::getline(in, line); ++number) {
    const std::size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    const std::vector<std::string_view> w = words(line);
    if (w.empty()) continue;
    ScriptEvent event;
    std::string error = parseEvent(w, event);
    // Equal times are allowed, and such events play in script order. An error already found is
    // kept, so the first one is reported.
    if (error.empty() && event.ms < lastMs) error = "time goes back";
    if (error.empty() && event.ms < resumesAt) error = "inside the hold-up before it";
    if (!error.empty()) {
      script.events.clear();
      script.errorLine = number;
      script.error = std::move(error);
      return script;
    }
    lastMs = event.ms;
    // A hold at 100 for 50 ms gives 150: an event at 149 is refused, one at 150 is accepted.
    if (event.verb == ScriptEvent::Verb::Hold) resumesAt = event.ms + event.holdMs;
    script.events.push_back(std::move(event));
  }
  return script;
}

void play(SimBackend& sim, const std::vector<ScriptEvent>& events, std::int64_t untilMs) {
  for (const ScriptEvent& event : events) {
    // Times do not decrease, so the first event past the limit means the rest are past it or at
    // the same time. One exactly at untilMs still plays.
    if (event.ms > untilMs || sim.ended()) break;
    // Ticks due at the event's millisecond come first.
    sim.advanceTo(event.ms);
    switch (event.verb) {
      case ScriptEvent::Verb::Key:
        sim.key(event.keyCode);
        break;
      case ScriptEvent::Verb::Move:
        sim.movePointer(event.x, event.y);
        break;
      case ScriptEvent::Verb::Click:
        sim.click("frmCancel", "Command1");
        break;
      case ScriptEvent::Verb::Close:
        sim.closeBox(event.window);
        break;
      case ScriptEvent::Verb::Activate:
        sim.activate(event.window);
        break;
      case ScriptEvent::Verb::Hold:
        sim.holdUp(event.holdMs);
        break;
    }
  }
  // Runs out the time left after the last event played; with no events this is the whole run.
  sim.advanceTo(untilMs);
}

}  // namespace velmor::sim
