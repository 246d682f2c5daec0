#include "platform/monitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor {

// googletest finds this by argument-dependent lookup, so it stays outside the unnamed namespace
// below. A failed comparison then shows size and corner: {-1280, 0, 3200, 1080} prints as
// 3200x1080+-1280+0.
void PrintTo(const PixelRect& r, std::ostream* out) {
  *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

namespace {

TEST(LayoutMonitors, CoversEveryMonitorAndPlacesTheFormsScreenOnThePrimary) {
  constexpr PixelRect kFallback{0, 0, 1024, 768};
  const struct {
    std::string what;
    std::vector<Monitor> monitors;
    MonitorLayout expected;
  } cases[] = {
      {"one monitor",
       {{{0, 0, 1920, 1080}, true, 96}},
       {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96}},
      {"primary left",
       {{{0, 0, 1280, 1024}, true, 96}, {{1280, 0, 1280, 1024}, false, 96}},
       {{0, 0, 2560, 1024}, {0, 0, 1280, 1024}, 96}},
      {"primary right",
       {{{0, 0, 1280, 1024}, false, 96}, {{1280, 0, 1280, 1024}, true, 96}},
       {{0, 0, 2560, 1024}, {1280, 0, 1280, 1024}, 96}},
      // Windows puts the primary's top left at 0,0: a monitor to its left has negative x.
      {"primary right, desktop origin on the primary",
       {{{0, 0, 1920, 1080}, true, 96}, {{-1280, 0, 1280, 1024}, false, 96}},
       {{-1280, 0, 3200, 1080}, {1280, 0, 1920, 1080}, 96}},
      {"stacked, primary below",
       {{{0, -1080, 1920, 1080}, false, 96}, {{0, 0, 1920, 1080}, true, 96}},
       {{0, -1080, 1920, 2160}, {0, 1080, 1920, 1080}, 96}},
      {"stacked, the primary listed first and the other above it",
       {{{0, 0, 1920, 1080}, true, 96}, {{0, -1080, 1920, 1080}, false, 96}},
       {{0, -1080, 1920, 2160}, {0, 1080, 1920, 1080}, 96}},
      {"different sizes, bottoms aligned",
       {{{0, 0, 1920, 1200}, true, 96}, {{1920, 176, 1280, 1024}, false, 96}},
       {{0, 0, 3200, 1200}, {0, 0, 1920, 1200}, 96}},
      {"different DPIs: the primary's counts, in device pixels",
       {{{0, 0, 1920, 1080}, false, 96}, {{1920, 0, 3840, 2160}, true, 192}},
       {{0, 0, 5760, 2160}, {1920, 0, 3840, 2160}, 192}},
      {"no primary marked: the first",
       {{{1280, 0, 1280, 1024}, false, 0}, {{0, 0, 1280, 1024}, false, 0}},
       {{0, 0, 2560, 1024}, {1280, 0, 1280, 1024}, 0}},
      {"two marked primary: the first of them",
       {{{0, 0, 800, 600}, false, 0},
        {{800, 0, 800, 600}, true, 120},
        {{1600, 0, 800, 600}, true, 96}},
       {{0, 0, 2400, 600}, {800, 0, 800, 600}, 120}},
      {"a monitor of no size is left out, even if primary",
       {{{0, 0, 0, 0}, true, 96}, {{100, 50, 1280, 1024}, false, 96}},
       {{100, 50, 1280, 1024}, {0, 0, 1280, 1024}, 96}},
      {"mirrored monitors overlap",
       {{{0, 0, 1280, 1024}, true, 96}, {{0, 0, 1024, 768}, false, 96}},
       {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 96}},
      {"a gap between monitors is covered too",
       {{{0, 0, 1280, 1024}, true, 96}, {{1600, 200, 1280, 1024}, false, 96}},
       {{0, 0, 2880, 1224}, {0, 0, 1280, 1024}, 96}},
      {"none reported: the fallback", {}, {kFallback, kFallback, 0}},
  };
  for (const auto& c : cases) {
    const MonitorLayout got = layoutMonitors(c.monitors, kFallback);
    EXPECT_EQ(got.surface, c.expected.surface) << c.what;
    EXPECT_EQ(got.primary, c.expected.primary) << c.what;
    EXPECT_EQ(got.dpi, c.expected.dpi) << c.what;
  }
}

// What "still whole where it stands" means for a window when the monitors change.
TEST(WholeOnOneMonitor, OnlyAWindowNoPartOfWhichIsOffItsMonitor) {
  constexpr PixelRect kFallback{0, 0, 1024, 768};
  const std::vector<Monitor> sideBySide{{{0, 0, 1024, 768}, true}, {{1024, 0, 1280, 1024}, false}};
  const struct {
    std::string what;
    std::vector<Monitor> monitors;
    PixelRect window;
    bool whole;
  } cases[] = {
      {"inside the first", sideBySide, {400, 300, 208, 123}, true},
      {"against the first's right and bottom edges", sideBySide, {816, 645, 208, 123}, true},
      {"one pixel past the first's bottom", sideBySide, {400, 646, 208, 123}, false},
      {"across the two, though both together hold it", sideBySide, {856, 478, 208, 123}, false},
      {"on the second, below the first's bottom", sideBySide, {1100, 800, 208, 123}, true},
      {"past the last one's right edge", sideBySide, {2200, 100, 208, 123}, false},
      {"left of the desktop's origin",
       {{{-1280, 0, 1280, 1024}, false}, {{0, 0, 1920, 1080}, true}},
       {-300, 200, 208, 123},
       true},
      {"a monitor of no size holds nothing",
       {{{0, 0, 0, 0}, true}, {{2000, 0, 800, 600}, false}},
       {0, 0, 0, 0},
       false},
      {"none reported: the fallback holds it", {}, {816, 645, 208, 123}, true},
      {"none reported: past the fallback", {}, {817, 645, 208, 123}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wholeOnOneMonitor(c.monitors, kFallback, c.window), c.whole) << c.what;
  }
}

}  // namespace
}  // namespace velmor
