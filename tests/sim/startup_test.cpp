#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/sim/saver_fixture.h"

namespace velmor::sim {
namespace {

using ::testing::ElementsAre;

class RefusedArgument : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedArgument, EndsAtOnceWithNothingShown) {
  SaverRun run(withArgument(GetParam()));
  // Well past 11000, when a normal run launches, so a timer left running would add to the log.
  run.sim.advanceTo(20000);
  EXPECT_THAT(run.sim.log(), ElementsAre(LogEntry{0, "end"}));
  EXPECT_FALSE(run.sim.isVisible("frmScreen"));
  EXPECT_FALSE(run.sim.isLoaded("frmCancel"));
  EXPECT_EQ(run.sim.startCount(), 0);
}

// The whole text has to match: a leading or trailing space, a doubled argument or a missing slash
// is refused. Each string runs as its own test.
INSTANTIATE_TEST_SUITE_P(Arguments, RefusedArgument,
                         ::testing::Values("", "/c", "/C", "/c:1234", "/p 1234", "/p", "/s x",
                                           "/s /s", "/sx", "s", "-s", " /s", "/s ", "/ s",
                                           "\xC3\xA9"));

TEST(StartUp, RunsWithTheRunRequestInEitherCase) {
  for (const char* argument : {"/s", "/S"}) {
    SaverRun run(withArgument(argument));
    // ElementsAre fixes both order and count, so an extra entry fails as well. The dialog is shown
    // last, which leaves it active.
    EXPECT_THAT(run.sim.log(),
                ElementsAre(LogEntry{0, "maximize frmScreen"}, LogEntry{0, "show frmScreen"},
                            LogEntry{0, "refresh frmScreen"}, LogEntry{0, "show frmCancel"}))
        << argument;
    EXPECT_EQ(run.sim.activeWindow(), "frmCancel");
    EXPECT_EQ(run.countdown(), "10");
    EXPECT_FALSE(run.exitOnMove());
  }
}

// A saver whose windows cannot be made (a desktop out of heap) must not count down unseen: it ends
// before any timer runs, and says so.
TEST(StartUp, AWindowThatCannotBeMadeEndsTheSaverBeforeAnythingStarts) {
  const struct {
    const char* window;
    std::vector<LogEntry> log;
  } cases[] = {
      {"frmScreen", {}},
      {"frmCancel", {{0, "maximize frmScreen"}, {0, "show frmScreen"}, {0, "refresh frmScreen"}}},
  };
  for (const auto& c : cases) {
    SimOptions options = withArgument("/s");
    options.windowFails = c.window;
    SaverRun run(options);
    std::vector<LogEntry> expected = c.log;
    expected.push_back({0, "log 4 Could not make the window " + std::string(c.window) +
                               ": the window system refused it; the saver ended and started "
                               "nothing"});
    expected.push_back({0, "end"});
    run.sim.advanceTo(60000);
    EXPECT_EQ(run.sim.log(), expected) << c.window;
    EXPECT_EQ(run.sim.recordsHeard(), std::vector<SaverEvent>{SaverEvent::WindowFailed});
    EXPECT_EQ(run.sim.startCount(), 0);
  }
}

TEST(KeyExit, AKeyOnTheSaverWindowEndsAtOnceEvenMidCountdown) {
  SaverRun run;
  run.sim.advanceTo(2500);
  run.sim.activate("frmScreen");  // a click on the saver brings it over the dialog
  EXPECT_EQ(run.sim.activeWindow(), "frmScreen");
  run.sim.advanceTo(4000);
  // One tick a second: 10 - 4 = 6 at 4000, though the dialog has been covered since 2500.
  EXPECT_EQ(run.countdown(), "6");  // the countdown went on unseen
  run.sim.key('A');
  EXPECT_TRUE(run.sim.ended());
  EXPECT_EQ(run.sim.log().back(), (LogEntry{4000, "end"}));
  run.sim.advanceTo(20000);
  EXPECT_EQ(run.sim.log().back(), (LogEntry{4000, "end"}));  // no tick after the end
  EXPECT_EQ(run.sim.startCount(), 0);
}

TEST(KeyExit, AnyKeyIncludingAModifierAloneEndsOnceTheDialogIsGone) {
  // A fresh run for each key, as the first one ends it. The int{} around the letter keeps the list
  // to one type, which the loop needs to deduce it.
  for (int key : {16, 17, 18, 27, 13, 32, int{'Q'}}) {
    SaverRun run;
    run.sim.advanceTo(11000);
    // A precondition: the key reaches the saver window because the dialog was hidden by the launch
    // at 11000.
    ASSERT_EQ(run.sim.activeWindow(), "frmScreen");
    run.sim.key(key);
    EXPECT_TRUE(run.sim.ended()) << "key " << key;
  }
}

TEST(KeyExit, KeysOnTheDialogDoNotEndTheSaver) {
  SaverRun run;
  run.sim.advanceTo(1000);
  // The dialog is still active and counting at 1000, so it takes these keys, and the exit-on-move
  // flag must stay unset too.
  for (int key : {int{'A'}, 27, 16, 9, 0}) run.sim.key(key);
  EXPECT_FALSE(run.sim.ended());
  EXPECT_TRUE(run.sim.isVisible("frmCancel"));
  EXPECT_FALSE(run.exitOnMove());
}

}  // namespace
}  // namespace velmor::sim
