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
  Cover cover;
};

TEST(Covered, TellsWhatLiesOverOursOrThatOurOwnOrderNeedsARestack) {
  // 1 and 2 lie below ours; 3 and 4 are mapped managed windows, 9 a mapped override-redirect
  // one, 5 and up made a moment ago, still unmapped.
  const std::set<XWindow> managed = {1, 2, 3, 4};
  const std::vector<Case> cases = {
      {"ours on top, in order", {1, 2, kSaver, kDialog}, Cover::Nothing},
      {"ours the lowest, in order, unmapped windows above", {kSaver, kDialog, 5}, Cover::Nothing},
      {"a managed window above both", {1, kSaver, kDialog, 3}, Cover::Managed},
      {"a managed window between ours", {kSaver, 3, kDialog}, Cover::Managed},
      {"ours out of order", {1, kDialog, kSaver}, Cover::Managed},
      {"mapped windows above, ours below them in order", {1, 2, kSaver, kDialog, 5, 4},
       Cover::Managed},
      {"one of ours missing", {1, 2, kSaver}, Cover::Managed},
      {"unmapped windows above", {1, kSaver, kDialog, 5, 6, 7}, Cover::Nothing},
      {"more unmapped windows above than are looked at", {kSaver, kDialog, 5, 6, 7, 8},
       Cover::Managed},
      {"no windows at all", {}, Cover::Managed},
      {"an override-redirect window above", {1, kSaver, kDialog, 9}, Cover::Unmanaged},
      {"an override-redirect one under a managed one", {kSaver, kDialog, 9, 3}, Cover::Unmanaged},
      {"an override-redirect one below ours", {9, kSaver, kDialog}, Cover::Nothing},
  };
  const std::vector<XWindow> stack = {kDialog, kSaver};
  for (const Case& c : cases) {
    std::vector<XWindow> asked;
    const Cover cover = x11::covered(
        c.children, stack,
        [&](XWindow w) {
          asked.push_back(w);
          if (w == 9) return Cover::Unmanaged;
          return managed.contains(w) ? Cover::Managed : Cover::Nothing;
        },
        kMostForeign);
    EXPECT_EQ(cover, c.cover) << c.name;
    // Only windows above ours cost a round trip.
    for (XWindow w : asked) EXPECT_TRUE(w != 1 && w != 2) << c.name << ": asked about " << w;
  }
}

TEST(Covered, WithNothingOfOursShownThereIsNothingToRestack) {
  EXPECT_EQ(covered(
                {1, 2}, {}, [](XWindow) { return Cover::Managed; }, kMostForeign),
            Cover::Nothing);
}

}  // namespace
}  // namespace velmor::x11
