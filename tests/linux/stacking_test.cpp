// Whether the saver's windows still stand in front, from the root window's children.

#include "backends/x11/stacking.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace velmor::x11 {
namespace {

constexpr XWindow kSaver = 10, kDialog = 11;  // ours
constexpr unsigned kMostForeign = 3;

struct Case {
  const char* name;
  std::vector<XWindow> children;  // bottom to top
  bool covered;
};

TEST(Covered, TellsWhenAnotherWindowOrOurOwnOrderNeedsARestack) {
  // 1 and 2 lie below ours; 3 and 4 are mapped, 5 and up made a moment ago, still unmapped.
  const std::set<XWindow> mapped = {1, 2, 3, 4};
  const std::vector<Case> cases = {
      {"ours on top, in order", {1, 2, kSaver, kDialog}, false},
      {"a mapped window above both", {1, kSaver, kDialog, 3}, true},
      {"a mapped window between ours", {kSaver, 3, kDialog}, true},
      {"ours out of order", {1, kDialog, kSaver}, true},
      {"mapped windows above, ours below them in order", {1, 2, kSaver, kDialog, 5, 4}, true},
      {"one of ours missing", {1, 2, kSaver}, true},
      {"unmapped windows above", {1, kSaver, kDialog, 5, 6, 7}, false},
      {"more unmapped windows above than are looked at", {kSaver, kDialog, 5, 6, 7, 8}, true},
      {"no windows at all", {}, true},
  };
  const std::vector<XWindow> stack = {kDialog, kSaver};
  for (const Case& c : cases) {
    std::vector<XWindow> asked;
    const bool covered = x11::covered(
        c.children, stack,
        [&](XWindow w) {
          asked.push_back(w);
          return mapped.contains(w);
        },
        kMostForeign);
    EXPECT_EQ(covered, c.covered) << c.name;
    // Only windows above ours cost a round trip.
    for (XWindow w : asked) EXPECT_TRUE(w != 1 && w != 2) << c.name << ": asked about " << w;
  }
}

TEST(Covered, WithNothingOfOursShownThereIsNothingToRestack) {
  EXPECT_FALSE(covered(
      {1, 2}, {}, [](XWindow) { return true; }, kMostForeign));
}

}  // namespace
}  // namespace velmor::x11
