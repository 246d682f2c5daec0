/*
 * Checks where the picture sits on the saver's screen and when it jumps, by running the real forms
 * in virtual time and reading control positions and the log's "move" entries. Exact jumps are
 * predicted by drawing from a second UniformRandom in step with the program's own, so the number
 * and order of draws matter. A longer run over several screen sizes checks timing and bounds
 * instead.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/random.h"
#include "tests/sim/saver_fixture.h"

namespace velmor::sim {
namespace {

TEST(Picture, StaysAtItsStartingPlaceForTheFirstFiveSeconds) {
  SaverRun run;
  // The last millisecond before the first jump; going on to 5000 below then adds exactly one move.
  run.sim.advanceTo(4999);
  const TwipsRect picture = run.sim.controlRect("frmScreen", "Picture1");
  EXPECT_EQ(picture.left, 240);
  EXPECT_EQ(picture.top, 240);
  EXPECT_EQ(picture.width, 2940);
  EXPECT_EQ(picture.height, 900);
  EXPECT_TRUE(run.entries("move").empty());
  run.sim.advanceTo(5000);
  EXPECT_EQ(run.entries("move").size(), 1u);
}

// The picture is decoded once the start-up is done; from then on it has its decoded size, and the
// saver is painted anew to show it.
TEST(Picture, TakesItsDecodedSizeOnceDecodedAndIsRepainted) {
  SimOptions options = withArgument("/s");
  // At 15 twips a pixel this makes 1500 x 750 twips, the size taken off the screen's 28800 x 16200
  // for the jumps below.
  options.decodedPicture = PixelSize{100, 50};
  SaverRun run(options);
  EXPECT_EQ(run.sim.invalidations(), std::vector<std::string>{"frmScreen"});
  const PixelRect picture = run.sim.controlPixels("frmScreen", "Picture1");
  EXPECT_EQ(picture.width, 100);
  EXPECT_EQ(picture.height, 50);
  // Its jumps use the room its own size leaves.
  UniformRandom random;
  // This draw must come before the one for left: each takes the next number of the sequence, and
  // swapping them would exchange the two fractions.
  const double top = random.next() * (16200 - 750);
  const double left = random.next() * (28800 - 1500);
  run.sim.advanceTo(5000);
  // The log names left before top, the reverse of the draw order, and the casts drop the fraction
  // of a twip.
  EXPECT_EQ(
      run.entries("move"),
      (std::vector<LogEntry>{{5000, "move Picture1 " + std::to_string(static_cast<int>(left)) +
                                        " " + std::to_string(static_cast<int>(top))}}));
}

TEST(Picture, DrawsTheTopFirstThenTheLeft) {
  SaverRun run;
  // 1920 x 1080 pixels at 15 twips: W - w = 28800 - 2940, H - h = 16200 - 900.
  UniformRandom random;
  std::vector<LogEntry> expected;
  // Both ends count, so this predicts three jumps, at 5000, 10000 and 15000.
  for (std::int64_t at = 5000; at <= 15000; at += 5000) {
    const double top = random.next() * (16200 - 900);
    const double left = random.next() * (28800 - 2940);
    expected.push_back({at, "move Picture1 " + std::to_string(static_cast<int>(left)) + " " +
                                std::to_string(static_cast<int>(top))});
  }
  run.sim.advanceTo(15000);
  EXPECT_EQ(run.entries("move"), expected);
}

TEST(Picture, LandsOnWholeTwipsWhollyOnTheScreenEveryFiveSecondsForAsLongAsItRuns) {
  const struct {
    int width;
    int height;
    // A double, since the last screen has 7.5 twips to the pixel: 3840 pixels make 28800 twips.
    double twipsPerPixel;
  } screens[] = {
      {1920, 1080, 15}, {800, 600, 15}, {2560, 1440, 10}, {4000, 2000, 15}, {3840, 2160, 7.5}};
  for (const auto& screen : screens) {
    SimOptions options = withArgument("/s");
    options.screenWidthPixels = screen.width;
    options.screenHeightPixels = screen.height;
    options.twipsPerPixel = screen.twipsPerPixel;
    SaverRun run(options);
    run.sim.advanceTo(3'600'000);  // an hour: before, during and long after the countdown
    const auto moves = run.entries("move Picture1");
    // 3,600,000 / 5000 = 720, the jump at the final millisecond included.
    ASSERT_EQ(moves.size(), 720u);
    // The picture is 196 x 60 pixels here. On the 4000-pixel screen that leaves 60000 - 2940 =
    // 57060 twips for left, and staying below it keeps the right edge on the screen.
    const double roomX = screen.width * screen.twipsPerPixel - 196 * screen.twipsPerPixel;
    const double roomY = screen.height * screen.twipsPerPixel - 60 * screen.twipsPerPixel;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      ASSERT_EQ(moves[i].ms, 5000 * static_cast<std::int64_t>(i + 1));
      int left = -1;
      int top = -1;
      // A fraction in left would stop the scan at its decimal point and give 1 instead of 2.
      ASSERT_EQ(std::sscanf(moves[i].what.c_str(), "move Picture1 %d %d", &left, &top), 2);
      ASSERT_GE(left, 0);
      ASSERT_LT(left, roomX);
      ASSERT_GE(top, 0);
      ASSERT_LT(top, roomY);
    }
  }
}

}  // namespace
}  // namespace velmor::sim
