#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/sim/saver_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own figure (declared here: not every compiler ships its header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace velmor::sim {
namespace {

// The bytes the program holds allocated now. AddressSanitizer's allocator replaces malloc's, whose
// own figures then stay at 0, so it is asked instead.
std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// Ten days of virtual time with somebody fidgeting at the desk now and then, never enough to
// end the saver: one launch, no wrap, the picture on time, and no memory growth.
TEST(Soak, TenDaysOfTicksAndInputNeitherWrapNorLaunchTwiceNorGrow) {
  constexpr std::int64_t kDay = 24LL * 3600 * 1000;
  SaverRun run;
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int> jitter(0, 9);
  std::uniform_int_distribution<int> gap(1000, 15000);
  std::size_t pictureMoves = 0;
  std::size_t memoryAfterDayOne = 0;
  for (std::int64_t t = 0; t < 10 * kDay;) {
    t = std::min(t + gap(rng), 10 * kDay);
    run.sim.advanceTo(t);
    // Every position lies in one 9-twip square, so no two events are 10 twips apart.
    run.sim.movePointer(20000 + jitter(rng), 15000 + jitter(rng));
    if (jitter(rng) == 0) run.sim.activate(jitter(rng) % 2 ? "frmScreen" : "frmCancel");
    if (run.sim.log().size() > 20000) {
      pictureMoves += run.entries("move Picture1").size();
      run.sim.clearLog();
    }
    if (memoryAfterDayOne == 0 && t > kDay) memoryAfterDayOne = allocatedBytes();
  }
  run.sim.advanceTo(10 * kDay);
  pictureMoves += run.entries("move Picture1").size();
  run.sim.clearLog();

  EXPECT_FALSE(run.sim.ended());
  EXPECT_EQ(run.sim.startCount(), 1);
  EXPECT_EQ(run.countdown(), std::to_string(10 - 10 * kDay / 1000));
  EXPECT_EQ(pictureMoves, static_cast<std::size_t>(10 * kDay / 5000));
  ASSERT_GT(memoryAfterDayOne, 0u);  // a figure that cannot be read proves nothing
  EXPECT_LE(allocatedBytes(), memoryAfterDayOne + 64 * 1024);
}

}  // namespace
}  // namespace velmor::sim
