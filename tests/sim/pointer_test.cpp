#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tests/sim/saver_fixture.h"

namespace velmor::sim {
namespace {

struct Point {
  double x;
  double y;
};

// Runs the saver until the countdown is stopped, then moves the pointer through `path`; returns
// the index of the move that ended the saver, or -1.
int endingMove(const std::vector<Point>& path, SimOptions options = withArgument("/s")) {
  SaverRun run(options);
  run.sim.advanceTo(1000);
  run.sim.click("frmCancel", "Command1");
  for (std::size_t i = 0; i < path.size(); ++i) {
    run.sim.movePointer(path[i].x, path[i].y);
    if (run.sim.ended()) return static_cast<int>(i);
  }
  return -1;
}

TEST(PointerRule, MovementIsIgnoredUntilTheCountdownIsStoppedOrDone) {
  SaverRun run;
  for (int i = 0; i <= 10900; i += 100) {
    run.sim.advanceTo(i);
    // Sweeps across the whole screen, clear of the dialog's rows.
    run.sim.movePointer(15 * (i % 1900), (i / 100) % 2 ? 300 : 15000);
  }
  EXPECT_FALSE(run.sim.ended());
  run.sim.advanceTo(11000);  // the launch sets the flag
  const auto [x, y] = run.clearSpot();
  run.sim.movePointer(x, y);
  EXPECT_FALSE(run.sim.ended());  // the first counted event only records
  run.sim.movePointer(x - 10, y);
  EXPECT_TRUE(run.sim.ended());
}

TEST(PointerRule, EndsOnTenTwipsOnOneAxisBetweenConsecutiveEvents) {
  const struct {
    const char* what;
    std::vector<Point> path;
    int ends;
  } cases[] = {
      {"first event only records", {{6000, 6000}}, -1},
      {"9 on both axes at once", {{6000, 6000}, {6009, 6009}, {6018, 6018}}, -1},
      {"10 right", {{6000, 6000}, {6010, 6000}}, 1},
      {"10 left", {{6000, 6000}, {5990, 6000}}, 1},
      {"10 down", {{6000, 6000}, {6000, 6010}}, 1},
      {"10 up", {{6000, 6000}, {6000, 5990}}, 1},
      {"one pixel at 15 twips", {{6000, 6000}, {6015, 6015}}, 1},
      {"unrounded against rounded",
       {{6000, 6000}, {6009.6, 6000}, {6019.2, 6000}, {6029, 6000}},
       3},
      {"a half rounds to even", {{6000.5, 6000}, {6010, 6000}}, 1},  // 6000 recorded
      {"the same place again", {{6000, 6000}, {6000, 6000}, {6000, 6000}}, -1},
      {"far right of a 4000-pixel screen", {{59970, 600}, {59979, 600}, {59989, 600}}, 2},
      {"bottom of a 4000-pixel-high screen", {{5000, 59970}, {5000, 59961}, {5000, 59951}}, 2},
  };
  SimOptions huge = withArgument("/s");
  huge.screenWidthPixels = 4000;
  huge.screenHeightPixels = 4000;
  for (const auto& c : cases) EXPECT_EQ(endingMove(c.path, huge), c.ends) << c.what;
}

TEST(PointerRule, ARunOfNineTwipMovesNeverEnds) {
  std::vector<Point> path;
  for (int i = 0; i < 1000; ++i) path.push_back({4000.0 + 9 * i, 8000.0 + 9 * (i % 2)});
  EXPECT_EQ(endingMove(path), -1);
}

TEST(PointerRule, ACoordinateThatRoundsToZeroIsRecordedAfreshNotCounted) {
  // Away from the left column by a whole pixel: X had nothing recorded, so it only records.
  EXPECT_EQ(endingMove({{0, 6000}, {15, 6000}, {25, 6000}}), 2);
  EXPECT_EQ(endingMove({{0.4, 6000}, {15, 6000}}), -1);
  // The same for Y and the top row; the other axis still counts.
  EXPECT_EQ(endingMove({{6000, 0}, {6000, 15}}), -1);
  EXPECT_EQ(endingMove({{6000, 0}, {6010, 15}}), 1);
}

TEST(PointerRule, PositionsNoScreenHasAreIgnored) {
  // Straight into the handler: no platform reports such positions, but none may break the rule.
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  SaverRun run;
  run.sim.advanceTo(11000);
  auto move = [&](double x, double y) {
    run.sim.deliver([&] { run.program.screen.onPointerMove(0, 0, x, y); });
  };
  for (double wild : {kNan, kInf, -kInf, 1e300, -3e9}) {
    move(wild, 6000);
    move(6000, wild);
    move(wild, wild);
  }
  EXPECT_FALSE(run.sim.ended());
  move(6000, 6000);  // the first real position is the first counted event
  EXPECT_FALSE(run.sim.ended());
  move(6010, 6000);
  EXPECT_TRUE(run.sim.ended());
}

TEST(PointerRule, MovementOverThePictureIsNotReported) {
  SaverRun run;
  run.sim.advanceTo(1000);
  run.sim.click("frmCancel", "Command1");
  const TwipsRect picture = run.sim.controlRect("frmScreen", "Picture1");
  for (int dx = 0; dx < picture.width; dx += 15) {
    run.sim.movePointer(picture.left + dx, picture.top + picture.height / 2.0);
  }
  EXPECT_FALSE(run.sim.ended());
  run.sim.movePointer(picture.left + picture.width + 30, picture.top);  // off it: records
  run.sim.movePointer(picture.left + picture.width + 45, picture.top);
  EXPECT_TRUE(run.sim.ended());
}

// The saver's own windows change under a pointer at rest: the dialog goes, the black window is
// moved or resized, the monitors change. The window system then tells the window under the
// pointer where it is, which is no move of the user's: only two positions of the user's own end
// the saver.
TEST(PointerRule, WindowsChangingUnderAPointerAtRestNeverEndTheSaver) {
  const Monitor left{{0, 0, 1920, 1080}, true};
  const Monitor right{{1920, 0, 1280, 1024}, false};
  const auto pressReturn = [](SaverRun& run) { run.sim.key(13); };
  const auto clickStop = [](SaverRun& run) { run.sim.click("frmCancel", "Command1"); };
  const auto runOut = [](SaverRun& run) { run.sim.advanceTo(11000); };
  const auto nothing = [](SaverRun&) {};
  const struct {
    const char* what;
    bool onTheButton;  // else on the other monitor
    std::function<void(SaverRun&)> stop;
    std::function<void(SaverRun&)> change;
  } cases[] = {
      {"Return, the dialog going from under the pointer", true, pressReturn, nothing},
      {"the button clicked", true, clickStop, nothing},
      {"the countdown run out", true, runOut, nothing},
      {"Return, then the window manager moves the black window below a panel", true,
       pressReturn, [](SaverRun& run) { run.sim.systemMoves("frmScreen", 0, 40); }},
      {"the button clicked, then the window manager moves the black window", true, clickStop,
       [](SaverRun& run) { run.sim.systemMoves("frmScreen", -8, -8); }},
      {"Return, then the primary unplugged: the other one is the primary", false, pressReturn,
       [&](SaverRun& run) { run.sim.changeMonitors({{right.rect, true}}); }},
      {"the countdown run out, then a monitor plugged in left of the desktop's origin", false,
       runOut,
       [&](SaverRun& run) {
         run.sim.changeMonitors({{{-1280, 0, 1280, 1024}, false}, left, right});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimOptions options = withArgument("/s");
    options.monitors = {left, right};
    SaverRun run(options);
    run.sim.advanceTo(2000);
    const PixelRect button = run.sim.controlPixels("frmCancel", "Command1");
    const double x = c.onTheButton ? button.x + button.width / 2.0 : 2500;
    const double y = c.onTheButton ? button.y + button.height / 2.0 : 500;
    run.sim.movePointerPixels(x, y);  // heard while the countdown runs, and ignored
    c.stop(run);
    c.change(run);
    ASSERT_TRUE(run.exitOnMove());
    EXPECT_FALSE(run.sim.ended());
    run.sim.movePointerPixels(x + 1, y);  // the first position of the user's
    EXPECT_FALSE(run.sim.ended());
    run.sim.movePointerPixels(x, y);
    EXPECT_TRUE(run.sim.ended());
  }
}

// The platform's side of the rule: what it reports to which window, with spies for forms.
struct Spy final : Form {
  void onPointerMove(int, int, double x, double y) override { moves.push_back({x, y}); }
  std::vector<Point> moves;
};

TEST(PointerDelivery, OnlyTheFrontWindowsOwnSurfaceHearsThePointer) {
  SimBackend sim;
  Spy screen;
  Spy dialog;
  Platform& platform = sim.platform();
  const WindowId s = platform.createWindow(frmScreen::kWindow, screen);
  const WindowId d = platform.createWindow(frmCancel::kWindow, dialog);
  sim.deliver([&] {
    platform.load(s);
    platform.show(s);
    platform.load(d);
    platform.show(d);
  });
  const TwipsRect box = sim.windowRect("frmCancel");
  const TwipsRect button = sim.controlRect("frmCancel", "Command1");
  sim.movePointer(box.left + box.width / 2.0, box.top + 30);  // title bar
  sim.movePointer(button.left + 60, button.top + 60);
  sim.movePointer(5, 5);
  sim.movePointer(box.left + 20, box.top + 400);
  EXPECT_EQ(screen.moves.size(), 1u);
  EXPECT_TRUE(dialog.moves.empty());

  // Now the saver covers the dialog, and hears where the pointer rests: on the dialog's frame,
  // which told nobody.
  sim.activate("frmScreen");
  ASSERT_EQ(screen.moves.size(), 2u);
  EXPECT_EQ(screen.moves.back().x, box.left + 20);
  sim.movePointer(button.left + 60, button.top + 60);
  ASSERT_EQ(screen.moves.size(), 3u);
  EXPECT_EQ(screen.moves.back().x, button.left + 60);
}

}  // namespace
}  // namespace velmor::sim
