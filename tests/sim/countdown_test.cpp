#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/sim/saver_fixture.h"

namespace velmor::sim {
namespace {

using ::testing::ElementsAre;

TEST(Countdown, EachSecondShowsOneLessThenShuttingThenLaunchesAtTheEleventh) {
  SaverRun run;
  const char* expected[] = {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "Shutting..."};
  // The index is the number of ticks so far: none at 0 s, so "10" still stands, nine at 9 s for
  // "1", and the tenth gives the text instead of a number.
  for (int second = 0; second <= 10; ++second) {
    run.sim.advanceTo(second * 1000);
    EXPECT_EQ(run.countdown(), expected[second]) << "at " << second << " s";
    if (second < 10) {
      run.sim.advanceTo(second * 1000 + 999);
      EXPECT_EQ(run.countdown(), expected[second]) << "just before " << second + 1 << " s";
    }
  }
  // One millisecond before the eleventh tick nothing has happened yet: the dialog is up, the
  // pointer exit is off and no start was tried.
  run.sim.advanceTo(10999);
  EXPECT_TRUE(run.sim.isVisible("frmCancel"));
  EXPECT_FALSE(run.exitOnMove());
  EXPECT_EQ(run.sim.startCount(), 0);

  run.sim.advanceTo(11000);
  EXPECT_FALSE(run.sim.isVisible("frmCancel"));
  EXPECT_TRUE(run.exitOnMove());
  EXPECT_THAT(run.entries("start"), ElementsAre(LogEntry{11000, kDefaultLaunch}));
  EXPECT_THAT(run.entries("hide"), ElementsAre(LogEntry{11000, "hide frmCancel"}));
  EXPECT_EQ(run.sim.activeWindow(), "frmScreen");
  // The 0 is replaced within the same tick, before anything is painted, so it is never seen.
  ASSERT_GE(run.entries("text").size(), 11u);
  // The first nine ticks write "9" to "1" as entries 0 to 8, so the tenth tick's two writes are
  // entries 9 and 10.
  EXPECT_EQ(run.entries("text")[9], (LogEntry{10000, "text lblCountDown 0"}));
  EXPECT_EQ(run.entries("text")[10], (LogEntry{10000, "text lblCountDown Shutting..."}));
  const auto seen = run.sim.timeline();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), LogEntry{10000, "text lblCountDown 0"}), 0);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), LogEntry{10000, "text lblCountDown Shutting..."}),
            1);
}

TEST(Countdown, TheHiddenDialogKeepsCountingAndNeverLaunchesAgain) {
  SaverRun run;
  // Well past the point where a 16-bit count would wrap (32767 s).
  run.sim.advanceTo(40'000'000);
  // The count goes on below zero after the launch, so the launch must belong to one tick and not
  // to every count under zero. One tick a second gives 10 - 40000 = -39990.
  EXPECT_EQ(run.sim.startCount(), 1);
  EXPECT_EQ(run.countdown(), "-39990");
  // The text also matches -20, -200 and so on, so only the first match is compared: the twelfth
  // tick, 10 - 12 = -2.
  EXPECT_EQ(run.entries("text lblCountDown -2").front(), (LogEntry{12000, "text lblCountDown -2"}));
  EXPECT_FALSE(run.sim.ended());
}

TEST(Countdown, TheCommandLineIsTheQuotedBatchFileInTheProgramFolder) {
  // Spaces, &, %, ^, ! and non-ASCII bytes in the folder must reach the command unchanged, inside
  // one pair of quotes.
  const struct {
    const char* directory;
    const char* command;
  } cases[] = {
      {R"(C:\Program Files\Velmor)", R"("C:\Program Files\Velmor\velmor.bat")"},
      // The separator is always added, so a drive root gives a doubled one, which Windows
      // reads as one.
      {R"(C:\)", R"("C:\\velmor.bat")"},
      {R"(D:\Saver & Co (x86)\100% ^sure!)", R"("D:\Saver & Co (x86)\100% ^sure!\velmor.bat")"},
      {"C:\\Users\\J\xC3\xBCrgen\\\xE5\xB1\x8F\xE5\xB9\x95",
       "\"C:\\Users\\J\xC3\xBCrgen\\\xE5\xB1\x8F\xE5\xB9\x95\\velmor.bat\""},
  };
  for (const auto& c : cases) {
    SimOptions options = withArgument("/s");
    options.programDirectory = c.directory;
    SaverRun run(options);
    run.sim.advanceTo(11000);
    EXPECT_THAT(run.entries("start"),
                ElementsAre(LogEntry{11000, std::string("start ") + c.command + " 2"}))
        << c.directory;
  }
}

// The stop button, pressed by a click or from the keyboard while the dialog has the focus.
class StopButton : public ::testing::TestWithParam<int> {
 protected:
  // 0 means a mouse click on the button; any other value is the key code to send, here 13 for
  // Enter or 32 for the space bar.
  static void press(SaverRun& run, int how) {
    if (how == 0) {
      run.sim.click("frmCancel", "Command1");
    } else {
      run.sim.key(how);
    }
  }
};

TEST_P(StopButton, HidesTheDialogSetsTheFlagAndCancelsTheLaunch) {
  SaverRun run;
  run.sim.advanceTo(3000);
  press(run, GetParam());
  EXPECT_FALSE(run.sim.isVisible("frmCancel"));
  EXPECT_TRUE(run.exitOnMove());
  EXPECT_EQ(run.sim.activeWindow(), "frmScreen");
  EXPECT_THAT(run.entries("hide"), ElementsAre(LogEntry{3000, "hide frmCancel"}));

  // Nobody touches the pointer: the web client stays open.
  run.sim.advanceTo(60000);
  // The eleventh tick has long passed, and it must neither start anything nor hide the dialog a
  // second time.
  EXPECT_EQ(run.sim.startCount(), 0);
  EXPECT_THAT(run.entries("hide"), ElementsAre(LogEntry{3000, "hide frmCancel"}));
  EXPECT_EQ(run.countdown(), "-50");  // its timer still runs, unseen
  EXPECT_FALSE(run.sim.ended());
}

TEST_P(StopButton, ThenMovingThePointerEndsTheSaver) {
  SaverRun run;
  run.sim.advanceTo(10000);  // even while it shows "Shutting..."
  press(run, GetParam());
  const auto [x, y] = run.clearSpot();
  // The first move after the press leaves the saver running; only the further move from that spot
  // ends it.
  run.sim.movePointer(x, y);
  EXPECT_FALSE(run.sim.ended());
  run.sim.movePointer(x + 15, y);
  EXPECT_TRUE(run.sim.ended());
  // Going past 11000 shows that a run already ended launches nothing.
  run.sim.advanceTo(20000);
  EXPECT_EQ(run.sim.startCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(ByClickEnterAndSpace, StopButton, ::testing::Values(0, 13, 32));

TEST(StopButton, CannotBePressedWhileTheSaverWindowIsInFront) {
  SaverRun run;
  run.sim.activate("frmScreen");
  // The dialog is behind the saver window here, so the click must not reach its button.
  run.sim.click("frmCancel", "Command1");
  EXPECT_FALSE(run.exitOnMove());
  run.sim.activate("frmCancel");  // a click on the dialog's visible part brings it back
  run.sim.click("frmCancel", "Command1");
  EXPECT_TRUE(run.exitOnMove());
}

TEST(CloseBox, DiscardsTheDialogWithItsTimerAndLeavesOnlyTheKeyExit) {
  SaverRun run;
  run.sim.advanceTo(4000);
  run.sim.closeBox("frmCancel");
  EXPECT_THAT(run.entries("discard"), ElementsAre(LogEntry{4000, "discard frmCancel"}));
  EXPECT_FALSE(run.sim.isLoaded("frmCancel"));
  EXPECT_EQ(run.sim.activeWindow(), "frmScreen");  // the saver takes the keys
  run.sim.advanceTo(30000);
  // Four ticks came before the close, 10 - 4 = 6, and no later text shows that the timer went with
  // the dialog.
  EXPECT_EQ(run.entries("text").back(), (LogEntry{4000, "text lblCountDown 6"}));
  EXPECT_EQ(run.sim.startCount(), 0);
  EXPECT_FALSE(run.exitOnMove());
  // Each step is far longer than the one that ends the saver after the stop button, yet the run
  // goes on because the flag was never set.
  for (int i = 0; i < 20; ++i) run.sim.movePointer(1000 + 900 * i, 1000 + 450 * i);
  EXPECT_FALSE(run.sim.ended());
  // One move every five seconds, from 5000 to 30000, makes six.
  EXPECT_EQ(run.entries("move Picture1").size(), 6u);  // the picture goes on
  run.sim.key(' ');
  EXPECT_TRUE(run.sim.ended());
}

TEST(FailedLaunch, SaysWhatFailedOnTheScreenAndKeepsEveryExit) {
  SimOptions options = withArgument("/s");
  options.startFails = true;
  for (bool byKey : {true, false}) {
    SaverRun run(options);
    run.sim.advanceTo(11000);
    const std::string notice =
        R"(Could not start C:\Program Files\Velmor\velmor.bat: the file was not found)";
    EXPECT_THAT(run.entries("notice"), ElementsAre(LogEntry{11000, "notice " + notice}));
    EXPECT_EQ(run.sim.noticeShown("frmScreen"), notice);
    run.sim.advanceTo(40000);
    EXPECT_EQ(run.sim.startCount(), 1);  // no retry
    EXPECT_FALSE(run.sim.ended());
    if (byKey) {
      run.sim.key('X');
    } else {
      const auto [x, y] = run.clearSpot();
      run.sim.movePointer(x, y);
      run.sim.movePointer(x, y + 10);
    }
    EXPECT_TRUE(run.sim.ended()) << (byKey ? "key" : "pointer");
  }
}

}  // namespace
}  // namespace velmor::sim
