// The host's own rules, the same on every backend: closing the saver's window, timers that do
// not run, and who has the keys after a window goes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/sim/saver_fixture.h"

namespace velmor::sim {
namespace {

using ::testing::IsEmpty;

struct SaverClose {
  const char* name;
  std::int64_t at;
  bool stopFirst;
  int startsBefore;
};

// The window manager's close of the black window (Alt+F4, a close from a task list) means the
// user is back: the saver ends at once, as on a key, and nothing is started or recorded after.
TEST(WindowManagerClose, OfTheSaverEndsItAtOnceWhateverTheCountdownIsDoing) {
  const std::array<SaverClose, 4> cases{{
      {"mid-countdown", 3000, false, 0},
      {"showing Shutting...", 10000, false, 0},
      {"after the stop button", 6000, true, 0},
      {"after the launch", 12000, false, 1},
  }};
  for (const SaverClose& c : cases) {
    SCOPED_TRACE(c.name);
    SaverRun run;
    if (c.stopFirst) run.sim.click("frmCancel", "Command1");
    run.sim.advanceTo(c.at);
    const std::size_t logged = run.entries("log ").size();
    run.sim.closeBox("frmScreen");
    EXPECT_TRUE(run.sim.ended());
    EXPECT_EQ(run.sim.log().back(), (LogEntry{c.at, "end"}));
    run.sim.advanceTo(60000);
    EXPECT_EQ(run.sim.startCount(), c.startsBefore);
    EXPECT_EQ(run.entries("log ").size(), logged);
  }
}

TEST(WindowManagerClose, OfTheDialogDiscardsItAndTheSaverRunsOn) {
  SaverRun run;
  run.sim.advanceTo(3000);
  run.sim.closeBox("frmCancel");
  EXPECT_FALSE(run.sim.ended());
  EXPECT_EQ(run.sim.activeWindow(), "frmScreen");
  run.sim.advanceTo(30000);
  EXPECT_EQ(run.sim.startCount(), 0);
  EXPECT_FALSE(run.sim.ended());
}

// A form of spies: counts its ticks by control.
struct TickCounter final : Form {
  void onTick(int control) override { ++ticks[static_cast<std::size_t>(control)]; }
  std::array<int, 3> ticks{};
};

TEST(Timers, ATimerOfNoPeriodNeverTicksAndHoldsNoOtherBack) {
  static constexpr std::array<ControlDesign, 3> kTimers{{
      {.name = "Stopped", .kind = ControlKind::Timer, .intervalMs = 0},
      {.name = "Second", .kind = ControlKind::Timer, .intervalMs = 1000},
      {.name = "Backwards", .kind = ControlKind::Timer, .intervalMs = -5},
  }};
  static constexpr WindowDesign kWindow{.name = "frmTimers", .controls = kTimers};
  SimPlatform sim;
  TickCounter form;
  const WindowId window = sim.platform().createWindow(kWindow, form);
  sim.deliver([&] { sim.platform().load(window); });
  sim.advanceTo(3500);
  EXPECT_EQ(form.ticks, (std::array<int, 3>{0, 3, 0}));
}

// Three plain windows: who stands in front, and so has the keys, as each one goes.
struct KeySpy final : Form {
  void onKeyDown(int keyCode, int) override { keys.push_back(keyCode); }
  std::vector<int> keys;
};

TEST(FrontOrder, TheWindowBehindTakesTheKeysOnlyWhenTheFrontOneGoes) {
  static constexpr std::array<WindowDesign, 3> kWindows{{
      {.name = "first", .keyPreview = true, .insideWidth = 100, .insideHeight = 100},
      {.name = "second", .keyPreview = true, .insideWidth = 100, .insideHeight = 100},
      {.name = "third", .keyPreview = true, .insideWidth = 100, .insideHeight = 100},
  }};
  SimPlatform sim;
  Platform& platform = sim.platform();
  std::array<KeySpy, 3> forms;
  std::array<WindowId, 3> ids{};
  sim.deliver([&] {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      ids[i] = platform.createWindow(kWindows[i], forms[i]);
      platform.load(ids[i]);
      platform.show(ids[i]);
    }
  });
  ASSERT_EQ(sim.activeWindow(), "third");
  sim.deliver([&] { platform.hide(ids[1]); });  // behind: nothing changes in front
  EXPECT_EQ(sim.activeWindow(), "third");
  sim.key('A');
  sim.deliver([&] { platform.hide(ids[2]); });  // in front: the one behind it takes over
  EXPECT_EQ(sim.activeWindow(), "first");
  sim.key('B');
  EXPECT_EQ(forms[2].keys, std::vector<int>{'A'});
  EXPECT_EQ(forms[0].keys, std::vector<int>{'B'});
  EXPECT_THAT(forms[1].keys, IsEmpty());
}

}  // namespace
}  // namespace velmor::sim
