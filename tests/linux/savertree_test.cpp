// The screen readers' tree on the simulated host: what the module is told, and in which order,
// as the forms run. A fake module stands in for the ATK one.

#include "backends/a11y/savertree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/saver_fixture.h"

namespace velmor::a11y {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// What the fake module was told, one line a call: "<change> <node>" or "say <node> <text>".
std::vector<std::string> told;

const char* nameOf(Change change) {
  switch (change) {
    case Change::Added:
      return "added";
    case Change::Name:
      return "name";
    case Change::Description:
      return "description";
    case Change::Showing:
      return "showing";
    case Change::Active:
      return "active";
    case Change::Focused:
      return "focused";
  }
  return "?";
}

const Module kFakeModule{
    [](Tree*, const char*) { return true; },
    [] { return true; },
    [](int index, Change what) {
      told.push_back(std::string(nameOf(what)) + " " + std::to_string(index));
    },
    [](int index, const char* text) {
      told.push_back("say " + std::to_string(index) + " " + text);
    },
    [](const KeyEvent&) { return false; },
};

struct FakeNatives final : Natives {
  Box extents(WindowId, int) const override { return {}; }
  void press(WindowId window, int control) override { pressed.push_back({window, control}); }
  std::vector<std::pair<WindowId, int>> pressed;
};

// The nodes of the forms' windows, in the order the host made them.
enum : int { kSaver, kDialog, kFrame, kCount, kButton, kNodes };

class SaverTreeTest : public ::testing::Test {
 protected:
  SaverTreeTest() { told.clear(); }
  std::vector<std::string> sync() {
    told.clear();
    tree.sync(kFakeModule);
    return told;
  }

  sim::SaverRun run;
  FakeNatives natives;
  SaverTree tree{run.sim.host(), natives};
};

TEST_F(SaverTreeTest, FirstServesEveryWindowAndControlThenWhatShowsAndHasTheKeys) {
  // Nodes come nameless, then take their texts, as a changed name would.
  EXPECT_THAT(sync(),
              ElementsAre("added 0", "added 1", "added 2", "added 3", "added 4", "name 1", "name 2",
                          "name 3", "name 4", "showing 0", "showing 1", "showing 2", "showing 3",
                          "showing 4", "active 1", "focused 4", "description 4", "say 4 10"));
  ASSERT_EQ(tree.size(), kNodes);
  EXPECT_EQ(tree.node(kSaver).role, Role::Window);
  EXPECT_EQ(tree.node(kDialog).role, Role::Alert);
  EXPECT_EQ(tree.node(kDialog).name, "Webclient Closing.....");
  EXPECT_EQ(tree.node(kFrame).role, Role::Panel);
  EXPECT_EQ(tree.node(kFrame).parent, kDialog);
  EXPECT_EQ(tree.node(kCount).role, Role::Label);
  EXPECT_EQ(tree.node(kCount).parent, kFrame);
  EXPECT_EQ(tree.node(kButton).role, Role::PushButton);
  EXPECT_EQ(tree.node(kButton).name, "STOP SHUTDOWN!");
  EXPECT_TRUE(tree.node(kButton).focusable);
  EXPECT_EQ(tree.buttonText(), "STOP SHUTDOWN!");
  // Nothing changed, nothing told.
  EXPECT_THAT(sync(), IsEmpty());
}

TEST_F(SaverTreeTest, EachCountIsToldAsTheButtonsDescriptionAndSaid) {
  sync();
  run.sim.advance(1000);
  EXPECT_THAT(sync(), ElementsAre("name 3", "description 4", "say 4 9"));
  EXPECT_EQ(tree.node(kButton).description, "9");
  run.sim.advanceTo(10000);
  EXPECT_THAT(sync(), ElementsAre("name 3", "description 4", "say 4 Shutting..."));
}

TEST_F(SaverTreeTest, AWindowThatGoesLosesFocusBeforeTheOneThatComesGetsIt) {
  sync();
  run.sim.click("frmCancel", "Command1");
  tree.say(tree.buttonText() + " pressed");
  EXPECT_THAT(sync(), ElementsAre("focused 4", "active 1", "showing 1", "showing 2", "showing 3",
                                  "showing 4", "active 0", "description 0",
                                  "say 0 STOP SHUTDOWN! pressed"));
  EXPECT_FALSE(tree.node(kDialog).showing);
  EXPECT_TRUE(tree.node(kSaver).active);
  // The hidden dialog's count goes on changing; it is never said, and the message only once.
  run.sim.advance(2000);
  EXPECT_THAT(sync(), ElementsAre("name 3"));
}

// A click on the saver puts it in front of the dialog, which stays: the keys go with the front.
TEST_F(SaverTreeTest, TheButtonHasTheFocusOnlyWhileItsWindowIsInFront) {
  sync();
  run.sim.activate("frmScreen");
  EXPECT_THAT(sync(), ElementsAre("focused 4", "active 1", "active 0"));
  EXPECT_TRUE(tree.node(kDialog).showing);
  run.sim.activate("frmCancel");
  EXPECT_THAT(sync(), ElementsAre("active 0", "active 1", "focused 4"));
  EXPECT_TRUE(tree.node(kButton).focused);
}

// A message goes to what a reader follows: the focused control, else the window in front.
TEST_F(SaverTreeTest, AMessageIsSaidOnTheFocusedControlElseOnTheActiveWindow) {
  sync();
  tree.say("first");
  EXPECT_THAT(sync(), ElementsAre("description 4", "say 4 first"));
  run.sim.activate("frmScreen");
  tree.say("second");
  const std::vector<std::string> said = sync();
  EXPECT_THAT(said, Contains("say 0 second"));
  EXPECT_THAT(said, Not(Contains("say 4 second")));
}

TEST_F(SaverTreeTest, APressGoesToTheNativeSideForTheButtonsWindowAndControl) {
  sync();
  tree.press(kButton);
  ASSERT_EQ(natives.pressed.size(), 1u);
  EXPECT_EQ(run.sim.host().window(natives.pressed[0].first).design->name, "frmCancel");
  EXPECT_EQ(natives.pressed[0].second, 2);  // Command1, after Frame1 and lblCountDown
}

}  // namespace
}  // namespace velmor::a11y
