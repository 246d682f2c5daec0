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

// The generator's first values, in the order the saver draws them at each jump (the top first,
// then the left), and the place each pair must give on a 1920 x 1080 screen at 15 twips, where
// the picture of 2940 x 900 twips leaves 25860 x 15300 of room: the whole twips below value x room
// (0.6367791580751248 x 25860 = 16467.1...).
struct Jump {
  std::int64_t at;
  double top;
  double left;
  const char* place;
};
constexpr Jump kJumps[] = {
    {5000, 0.1593221073445975, 0.6367791580751248, "16467 2437"},
    {10000, 0.45105930968171515, 0.38113348226135846, "9856 6901"},
    {15000, 0.6318616614252397, 0.6341646047916629, "16399 9667"},
};

TEST(Picture, TheGeneratorGivesTheSameValuesOnEveryRun) {
  UniformRandom random;
  for (const Jump& jump : kJumps) {
    EXPECT_EQ(random.next(), jump.top) << "at " << jump.at;
    EXPECT_EQ(random.next(), jump.left) << "at " << jump.at;
  }
}

TEST(Picture, DrawsTheTopFirstThenTheLeft) {
  SaverRun run;
  std::vector<LogEntry> expected;
  for (const Jump& jump : kJumps)
    expected.push_back({jump.at, std::string("move Picture1 ") + jump.place});
  run.sim.advanceTo(15000);
  EXPECT_EQ(run.entries("move"), expected);
}

// The picture is decoded once the start-up is done; from then on it has its decoded size, and the
// saver is painted anew to show it.
TEST(Picture, TakesItsDecodedSizeOnceDecodedAndIsRepainted) {
  SimOptions options = withArgument("/s");
  options.decodedPicture = PixelSize{100, 50};
  SaverRun run(options);
  EXPECT_EQ(run.sim.invalidations(), std::vector<std::string>{"frmScreen"});
  const PixelRect picture = run.sim.controlPixels("frmScreen", "Picture1");
  EXPECT_EQ(picture.width, 100);
  EXPECT_EQ(picture.height, 50);
  // Its jumps use the room its own size leaves, 27300 x 15450 twips: the first pair of values
  // above gives 17384.0... and 2461.5...
  run.sim.advanceTo(5000);
  EXPECT_EQ(run.entries("move"), (std::vector<LogEntry>{{5000, "move Picture1 17384 2461"}}));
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
