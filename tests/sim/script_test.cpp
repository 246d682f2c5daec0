/*
 * Checks the text scripts that drive the simulator: how lines become timed events, which lines are
 * refused, and how events are played against a running saver. Parsing gives either a full event
 * list with errorLine 0, or an error with its line number and no events. The last test hands
 * parsed events to play, which moves virtual time forward and delivers them.
 */
#include "simulator/script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tests/sim/saver_fixture.h"

namespace velmor::sim {
namespace {

Script parse(const std::string& text) {
  std::istringstream in(text);
  return parseScript(in);
}

TEST(Script, ReadsEveryVerbAndSkipsBlanksAndComments) {
  const Script script = parse(
      "# a stop and a wiggle\n"
      "\n"
      "  3000 click\n"
      "3000 move 6000.5 -12\t# trailing comment\n"
      "4000 key 65\n"
      "4000 activate frmScreen\n"
      "5000 close\r\n"
      "6000 close frmScreen\n");
  // An assertion that stops the test, as the checks below index into events, which is empty after
  // an error.
  ASSERT_EQ(script.errorLine, 0) << script.error;
  // Eight lines go in; the comment and the blank line yield no event.
  ASSERT_EQ(script.events.size(), 6u);
  EXPECT_EQ(script.events[0].verb, ScriptEvent::Verb::Click);
  EXPECT_EQ(script.events[1].x, 6000.5);
  EXPECT_EQ(script.events[1].y, -12);
  EXPECT_EQ(script.events[2].keyCode, 65);
  EXPECT_EQ(script.events[3].window, "frmScreen");
  EXPECT_EQ(script.events[4].verb, ScriptEvent::Verb::Close);
  // This line ends in a carriage return and line feed, so the verb must be recognised without the
  // carriage return.
  EXPECT_EQ(script.events[4].ms, 5000);
  EXPECT_EQ(script.events[4].window, "frmCancel");  // the dialog's close box
  EXPECT_EQ(script.events[5].verb, ScriptEvent::Verb::Close);
  EXPECT_EQ(script.events[5].window, "frmScreen");
}

TEST(Script, RejectsAMalformedLineWithItsNumberAndKeepsNothing) {
  // Covers bad times, unknown verbs and windows, wrong argument counts, and number forms that are
  // refused: exponents, hex, a plus sign, or a decimal point lacking a digit on either side. The
  // twenty nines exceed 64 bits and must be refused, not wrapped.
  const char* bad[] = {
      "x click",
      "-5 click",
      "100",
      "100 jump",
      "100 key",
      "100 key 65 66",
      "100 key -1",
      "100 key 70000",
      "100 key 6.5",
      "100 move 1",
      "100 move 1 2 3",
      "100 move nan 2",
      "100 move 1e5 2",
      "100 move 1. 2",
      "100 move .5 2",
      "100 click now",
      "100 activate",
      "100 activate frmX",
      "100 close frmX",
      "100 close frmScreen frmCancel",
      "99999999999999999999 click",
      "100 move 0x10 2",
      "100 key +5",
      "100 hold",
      "100 hold -5",
      "100 hold 2.5",
  };
  for (const char* line : bad) {
    // The bad line is the third because the comment line counts too. The lines around it are well
    // formed, yet the click before it must not survive in events.
    const Script script = parse("0 click\n# fine so far\n" + std::string(line) + "\n0 close\n");
    EXPECT_EQ(script.errorLine, 3) << line;
    EXPECT_FALSE(script.error.empty()) << line;
    EXPECT_TRUE(script.events.empty()) << line;
  }
  // Equal times are allowed, as in the first test; a smaller one is not.
  EXPECT_EQ(parse("200 click\n100 close\n").errorLine, 2);  // time goes back
  // Nothing happens while the program is held up.
  EXPECT_EQ(parse("1000 hold 5000\n5999 click\n").errorLine, 2);
  // The hold lasts from 1000 to 1000 + 5000 = 6000, so 6000 is the earliest time the next event
  // may have; 5999 is refused above.
  const Script held = parse("1000 hold 5000\n6000 click\n");
  ASSERT_EQ(held.errorLine, 0) << held.error;
  EXPECT_EQ(held.events[0].verb, ScriptEvent::Verb::Hold);
  EXPECT_EQ(held.events[0].holdMs, 5000);
}

TEST(Script, PlaysEventsAfterTheTicksDueAtTheSameMillisecond) {
  SaverRun run;
  const Script script = parse("11000 close\n");  // the launch tick comes first
  play(run.sim, script.events, 12000);
  EXPECT_EQ(run.sim.startCount(), 1);
  EXPECT_TRUE(run.entries("discard").empty());  // already hidden: no close box to press
  // Play runs on to the given end time, past the last event at 11000.
  EXPECT_EQ(run.sim.now(), 12000);
}

}  // namespace
}  // namespace velmor::sim
