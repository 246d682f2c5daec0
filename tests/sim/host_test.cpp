// The host's own rules, the same on every backend: closing the saver's window, the timers
// (hold-ups, early wakeups, discards, none to be had), input for windows already gone, the keys it
// takes and those it leaves to the window system, the focus, the front order, and who has the
// keys after a window goes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/sim/saver_fixture.h"

namespace velmor::sim {
namespace {

using ::testing::ElementsAre;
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
  SimBackend sim;
  TickCounter form;
  const WindowId window = sim.platform().createWindow(kWindow, form);
  sim.deliver([&] { sim.platform().load(window); });
  sim.advanceTo(3500);
  EXPECT_EQ(form.ticks, (std::array<int, 3>{0, 3, 0}));
}

// A hold-up (the saver stopped, the machine paused) never spends the countdown unseen: each timer
// ticks once as the program resumes and goes on from there, so the user still sees every second
// that was left. A tick only a little late keeps the timer's schedule.
TEST(Timers, AfterAHoldUpEachTimerTicksOnceAndGoesOnFromThere) {
  const struct {
    const char* name;
    std::int64_t holdMs;  // from 2500
    const char* shownAtResume;
    std::int64_t launchAt;
    std::vector<std::int64_t> pictureMoves;  // up to 20 s
  } cases[] = {
      {"100 ms late: not held up", 600, "7", 11000, {5000, 10000, 15000, 20000}},
      {"900 ms late", 1400, "7", 11900, {5000, 10000, 15000, 20000}},
      {"3 s, the picture a little late", 3000, "7", 13500, {5500, 10000, 15000, 20000}},
      {"9 s, past the launch time", 9000, "7", 19500, {11500, 16500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SaverRun run;
    run.sim.advanceTo(2500);
    run.sim.holdUp(c.holdMs);
    EXPECT_EQ(run.countdown(), c.shownAtResume);
    EXPECT_EQ(run.sim.startCount(), 0);
    run.sim.advanceTo(c.launchAt - 1);
    EXPECT_EQ(run.countdown(), "Shutting...");
    EXPECT_EQ(run.sim.startCount(), 0);
    run.sim.advanceTo(20000);
    EXPECT_THAT(run.entries("start"), ElementsAre(LogEntry{c.launchAt, kDefaultLaunch}));
    std::vector<std::int64_t> moves;
    for (const LogEntry& e : run.entries("move Picture1")) moves.push_back(e.ms);
    EXPECT_EQ(moves, c.pictureMoves);
  }
}

TEST(Timers, AHoldUpOverTheLaunchTimeLaunchesOnceAsItEnds) {
  SaverRun run;
  run.sim.advanceTo(10500);
  run.sim.holdUp(30000);
  EXPECT_THAT(run.entries("start"), ElementsAre(LogEntry{40500, kDefaultLaunch}));
  EXPECT_EQ(run.entries("text lblCountDown").back(), (LogEntry{40500, "text lblCountDown -1"}));
  run.sim.advanceTo(60000);
  EXPECT_EQ(run.sim.startCount(), 1);
  EXPECT_EQ(run.countdown(), "-20");
}

TEST(Timers, NoTimerTicksTwiceInOneWakeupHoweverShortItsPeriod) {
  static constexpr std::array<ControlDesign, 3> kTimers{{
      {.name = "Fast", .kind = ControlKind::Timer, .intervalMs = 1},
      {.name = "Slow", .kind = ControlKind::Timer, .intervalMs = 1000},
      {.name = "Idle", .kind = ControlKind::Timer, .intervalMs = 0},
  }};
  static constexpr WindowDesign kWindow{.name = "frmTimers", .controls = kTimers};
  SimBackend sim;
  TickCounter form;
  const WindowId window = sim.platform().createWindow(kWindow, form);
  sim.deliver([&] { sim.platform().load(window); });
  sim.holdUp(5000);
  EXPECT_EQ(form.ticks, (std::array<int, 3>{1, 1, 0}));
  sim.advanceTo(5010);
  EXPECT_EQ(form.ticks, (std::array<int, 3>{11, 1, 0}));
}

// Native timers round their delay and may fire a millisecond or two early: the tick due then still
// comes in that wakeup, and the timer is not armed again and again for nothing.
TEST(Timers, AWakeupTwoMillisecondsEarlyStillDeliversItsTick) {
  SimOptions options = withArgument("/s");
  options.timerEarlyMs = 2;
  SaverRun run(options);
  run.sim.advanceTo(20000);
  EXPECT_THAT(run.entries("start"), ElementsAre(LogEntry{10998, kDefaultLaunch}));
  ASSERT_THAT(run.entries("move Picture1"), testing::SizeIs(4));
  EXPECT_EQ(run.entries("move Picture1")[0].ms, 4998);
  EXPECT_THAT(run.entries("timer"), IsEmpty());
}

// The countdown's first second is a whole one: the timers start when the whole start-up is done,
// however long making the windows took.
TEST(Timers, TheFirstTickComesAWholePeriodAfterTheDialogShows) {
  SimOptions options = withArgument("/s");
  options.nativeWindowMs = 30;
  SaverRun run(options);
  EXPECT_THAT(run.entries("show frmCancel"), ElementsAre(LogEntry{60, "show frmCancel"}));
  run.sim.advanceTo(6000);
  ASSERT_THAT(run.entries("text lblCountDown"), testing::SizeIs(5));
  EXPECT_EQ(run.entries("text lblCountDown")[0], (LogEntry{1060, "text lblCountDown 9"}));
  ASSERT_THAT(run.entries("move Picture1"), testing::SizeIs(1));
  EXPECT_EQ(run.entries("move Picture1")[0].ms, 5060);
}

// Two dialogs with a timer each: the timer goes by what is left running, and stops with the last.
TEST(Timers, ADiscardedWindowsTimerWakesTheProgramNoMore) {
  static constexpr std::array<ControlDesign, 1> kFast{
      {{.name = "Fast", .kind = ControlKind::Timer, .intervalMs = 1000}}};
  static constexpr std::array<ControlDesign, 1> kSlow{
      {{.name = "Slow", .kind = ControlKind::Timer, .intervalMs = 7000}}};
  static constexpr std::array<WindowDesign, 2> kWindows{{
      {.name = "fast",
       .border = Border::FixedToolWindow,
       .controlBox = true,
       .insideWidth = 900,
       .insideHeight = 900,
       .controls = kFast},
      {.name = "slow",
       .border = Border::FixedToolWindow,
       .controlBox = true,
       .insideWidth = 900,
       .insideHeight = 900,
       .controls = kSlow},
  }};
  SimBackend sim;
  std::array<TickCounter, 2> forms;
  sim.deliver([&] {
    for (std::size_t i = 0; i < kWindows.size(); ++i) {
      const WindowId w = sim.platform().createWindow(kWindows[i], forms[i]);
      sim.platform().load(w);
      sim.platform().show(w);
    }
  });
  sim.advanceTo(1500);
  EXPECT_EQ(sim.timerDueAt(), 2000);
  sim.closeBox("fast");
  EXPECT_EQ(sim.timerDueAt(), 7000);
  sim.closeBox("slow");
  EXPECT_EQ(sim.timerDueAt(), std::nullopt);
  EXPECT_EQ(forms[0].ticks[0], 1);
}

// What a window system reports for a window the host has hidden or discarded already (queued
// before the host acted, or sent to every window of the program, as a task killer's close is)
// reaches no form and brings nothing to the front.
struct InputSpy final : Form {
  void onKeyDown(int keyCode, int) override { heard.push_back("key " + std::to_string(keyCode)); }
  void onPointerMove(int, int, double, double) override { heard.push_back("move"); }
  void onClick(int control) override { heard.push_back("click " + std::to_string(control)); }
  void onDiscard() override { heard.push_back("discard"); }
  std::vector<std::string> heard;
};

TEST(Input, ForAWindowHiddenOrDiscardedReachesNoForm) {
  SimBackend sim;
  InputSpy spy;
  host::Host& host = sim.host();
  const WindowId dialog = host.createWindow(frmCancel::kWindow, spy);
  sim.deliver([&] {
    host.load(dialog);
    host.show(dialog);
  });
  // Shown: a click on the frame is no click of a button's; one on the button is. The pointer is
  // heard on the dialog's strip right of its frame.
  const double beside = 3022.0 / 15;
  sim.deliver([&] { host.buttonClicked(dialog, frmCancel::Frame1); });
  sim.deliver([&] { host.buttonClicked(dialog, frmCancel::Command1); });
  sim.deliver([&] { host.pointerMoved(dialog, beside, 20, 0, 0, 0, 0); });
  EXPECT_EQ(spy.heard, (std::vector<std::string>{"click 2", "move"}));
  spy.heard.clear();

  sim.deliver([&] { host.hide(dialog); });
  const std::size_t activations = sim.activations().size();
  // Nothing of it is used up either: a key or an activation goes on as the system would have it.
  std::vector<bool> used;
  sim.deliver([&] {
    used.push_back(host.keyDown(dialog, 13, 0));
    used.push_back(host.keyDown(dialog, 'A', 0));
    host.buttonClicked(dialog, frmCancel::Command1);
    host.pointerMoved(dialog, beside, 20, 1, 1, 0, 0);
    host.windowClicked(dialog);
    used.push_back(host.activated(dialog));
    host.closeRequested(dialog);
  });
  EXPECT_THAT(spy.heard, IsEmpty());
  EXPECT_EQ(used, std::vector<bool>(3, false));
  EXPECT_EQ(sim.activations().size(), activations);
  EXPECT_EQ(sim.activeWindow(), "");
  EXPECT_THAT(sim.log(), testing::Not(testing::Contains(
                             testing::Field(&LogEntry::what, testing::StartsWith("fault")))));
  EXPECT_THAT(sim.log(), testing::Not(testing::Contains(LogEntry{0, "discard frmCancel"})));

  // Discarded by its close box, which the form hears of, then clicked.
  sim.deliver([&] { host.show(dialog); });
  sim.deliver([&] { host.closeRequested(dialog); });
  sim.deliver([&] { host.buttonClicked(dialog, frmCancel::Command1); });
  EXPECT_EQ(spy.heard, std::vector<std::string>{"discard"});
}

// The stop button has the keyboard focus whenever the dialog is active, however it came to be:
// shown, clicked, or in front again once the window over it went.
TEST(Focus, TheButtonHasItWheneverTheDialogIsActive) {
  SaverRun run;
  EXPECT_EQ(run.sim.focusedControl(), "Command1");
  run.sim.activate("frmScreen");
  EXPECT_EQ(run.sim.activeWindow(), "frmScreen");
  EXPECT_EQ(run.sim.focusedControl(), "");
  run.sim.activate("frmCancel");
  EXPECT_EQ(run.sim.focusedControl(), "Command1");
  // The window system switching between them by itself (Alt+Tab) does the same.
  run.sim.switchTo("frmScreen");
  EXPECT_EQ(run.sim.focusedControl(), "");
  run.sim.switchTo("frmCancel");
  EXPECT_EQ(run.sim.activeWindow(), "frmCancel");
  EXPECT_EQ(run.sim.focusedControl(), "Command1");
  // A window shown over the dialog and hidden again gives the dialog back its focus.
  struct Idle final : Form {};
  static constexpr WindowDesign kOver{.name = "over", .insideWidth = 600, .insideHeight = 600};
  Idle form;
  WindowId over = -1;
  run.sim.deliver([&] {
    over = run.sim.platform().createWindow(kOver, form);
    run.sim.platform().load(over);
    run.sim.platform().show(over);
  });
  EXPECT_EQ(run.sim.focusedControl(), "");
  run.sim.deliver([&] { run.sim.platform().hide(over); });
  EXPECT_EQ(run.sim.activeWindow(), "frmCancel");
  EXPECT_EQ(run.sim.focusedControl(), "Command1");
}

// Nothing of the saver stays minimized: a window minimized comes back at once, and the dialog
// takes the front and the keys again, whatever was minimized with it. The window system maps a
// window it restores on top: the dialog stands over the saver again, so its button can be clicked.
TEST(Minimize, EveryWindowComesBackAndTheDialogStaysInFront) {
  const std::vector<std::vector<const char*>> cases{
      {"frmCancel"}, {"frmScreen"}, {"frmScreen", "frmCancel"}, {"frmCancel", "frmScreen"}};
  for (const auto& minimized : cases) {
    SCOPED_TRACE(testing::PrintToString(minimized));
    SaverRun run;
    run.sim.advanceTo(2000);
    for (const char* window : minimized) run.sim.minimize(window);
    EXPECT_TRUE(run.sim.isVisible("frmScreen"));
    EXPECT_TRUE(run.sim.isVisible("frmCancel"));
    EXPECT_EQ(run.sim.activeWindow(), "frmCancel");
    EXPECT_EQ(run.sim.focusedControl(), "Command1");
    run.sim.click("frmCancel", "Command1");
    EXPECT_TRUE(run.exitOnMove());
    EXPECT_FALSE(run.sim.isVisible("frmCancel"));
  }
  // Once the dialog is gone, a minimized saver comes back with the keys.
  SaverRun run;
  run.sim.advanceTo(11000);
  run.sim.minimize("frmScreen");
  EXPECT_TRUE(run.sim.isVisible("frmScreen"));
  EXPECT_FALSE(run.sim.isVisible("frmCancel"));
  EXPECT_EQ(run.sim.activeWindow(), "frmScreen");
}

// Once the window system dropped every activation (an overview that hid the windows), the host
// brings them to the front again in its own order: the dialog last, with its focus.
TEST(Focus, ActivatingAgainRestoresTheHostsOrder) {
  SaverRun run;
  run.sim.loseActivation();
  EXPECT_EQ(run.sim.activeWindow(), "");
  const std::size_t before = run.sim.activations().size();
  run.sim.deliver([&] { run.sim.host().activationDropped(); });
  EXPECT_EQ(std::vector<std::string>(run.sim.activations().begin() + before,
                                     run.sim.activations().end()),
            (std::vector<std::string>{"frmScreen", "frmCancel"}));
  EXPECT_EQ(run.sim.activeWindow(), "frmCancel");
  EXPECT_EQ(run.sim.focusedControl(), "Command1");
}

// A dialog closed and made again, as often as a user likes: it takes the discarded one's place,
// so the host's windows do not grow, and the new one works as the first did.
TEST(Windows, AWindowMadeAfterADiscardTakesItsPlace) {
  SimBackend sim;
  InputSpy spy;
  host::Host& host = sim.host();
  for (int round = 0; round < 3; ++round) {
    WindowId dialog = -1;
    sim.deliver([&] {
      dialog = host.createWindow(frmCancel::kWindow, spy);
      host.load(dialog);
      host.show(dialog);
    });
    EXPECT_EQ(dialog, 0);
    EXPECT_EQ(sim.activeWindow(), "frmCancel");
    sim.key(32);
    sim.closeBox("frmCancel");
    EXPECT_FALSE(sim.isVisible("frmCancel"));
  }
  EXPECT_EQ(host.windowCount(), 1);
  EXPECT_EQ(spy.heard, (std::vector<std::string>{"click 2", "discard", "click 2", "discard",
                                                 "click 2", "discard"}));
}

// Three windows that preview their keys: who stands in front, and so has the keys, as each one
// goes. A form that previews the keys takes every one, used up: the system presses no button of
// its own on Space.
struct KeySpy final : Form {
  void onKeyDown(int keyCode, int) override { keys.push_back(keyCode); }
  void onClick(int control) override { clicks.push_back(control); }
  std::vector<int> keys;
  std::vector<int> clicks;
};

TEST(FrontOrder, TheWindowBehindTakesTheKeysOnlyWhenTheFrontOneGoes) {
  static constexpr std::array<ControlDesign, 1> kButton{
      {{.name = "Button", .kind = ControlKind::Button, .rect = {0, 0, 600, 300}}}};
  static constexpr std::array<WindowDesign, 3> kWindows{{
      {.name = "first",
       .keyPreview = true,
       .insideWidth = 900,
       .insideHeight = 900,
       .controls = kButton},
      {.name = "second",
       .keyPreview = true,
       .insideWidth = 900,
       .insideHeight = 900,
       .controls = kButton},
      {.name = "third",
       .keyPreview = true,
       .insideWidth = 900,
       .insideHeight = 900,
       .controls = kButton},
  }};
  SimBackend sim;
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
  const std::size_t activations = sim.activations().size();
  sim.deliver([&] { platform.hide(ids[1]); });  // behind: nothing changes in front
  EXPECT_EQ(sim.activeWindow(), "third");
  EXPECT_EQ(sim.activations().size(), activations);  // not even activated again
  sim.key('A');
  sim.deliver([&] { platform.hide(ids[2]); });  // in front: the one behind it takes over
  EXPECT_EQ(sim.activeWindow(), "first");
  EXPECT_EQ(sim.focusedControl(), "Button");
  sim.key(' ');
  EXPECT_EQ(forms[2].keys, std::vector<int>{'A'});
  EXPECT_EQ(forms[0].keys, std::vector<int>{' '});
  EXPECT_THAT(forms[1].keys, IsEmpty());
  for (const KeySpy& form : forms) EXPECT_THAT(form.clicks, IsEmpty());
}

WindowId windowNamed(const host::Host& host, std::string_view name) {
  for (WindowId w = 0; w < host.windowCount(); ++w) {
    if (host.window(w).design->name == name) return w;
  }
  return -1;
}

constexpr int kF3 = 114;
constexpr int kF4 = 115;
constexpr int kAlt = 4;

// A key the host takes is used up, and the window system must not act on it too (a push button
// presses itself on Space, the system closes a window it frames on Alt+F4); a key it leaves is
// the system's. Alt+F4 is the close box's key: where the saver draws the close box the host
// discards the dialog on it, where the system draws it the system does, and either way once.
TEST(Keys, OnTheDialogTheHostTakesWhatItActsOnAndLeavesTheRest) {
  const struct {
    const char* name;
    bool systemDrawsCaptions;
    int key;
    int shift;
    bool used;
    const char* after;  // the dialog: "pressed", "discarded" or "shown"
  } cases[] = {
      {"Space", false, 32, 0, true, "pressed"},
      {"Enter", false, 13, 0, true, "pressed"},
      {"Space, the system framing it", true, 32, 0, true, "pressed"},
      {"a letter", false, 'A', 0, false, "shown"},
      {"Alt+F4, the close box the saver's", false, kF4, kAlt, true, "discarded"},
      {"Alt+F4, the close box the system's", true, kF4, kAlt, false, "discarded"},
      {"Shift+Alt+F4", false, kF4, kAlt | 1, true, "discarded"},
      {"F4 alone", false, kF4, 0, false, "shown"},
      {"Alt+F3", false, kF3, kAlt, false, "shown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimOptions options = withArgument("/s");
    options.systemDrawsCaptions = c.systemDrawsCaptions;
    SaverRun run(options);
    run.sim.advanceTo(2000);
    const WindowId dialog = windowNamed(run.sim.host(), "frmCancel");
    bool used = !c.used;
    // As the window system delivers it, acting on it where the host did not take it.
    run.sim.deliver([&] { used = run.sim.host().keyDown(dialog, c.key, c.shift); });
    EXPECT_EQ(used, c.used);
    SaverRun delivered(options);
    delivered.sim.advanceTo(2000);
    delivered.sim.key(c.key, c.shift);
    const std::string after = delivered.exitOnMove()                 ? "pressed"
                              : !delivered.sim.isLoaded("frmCancel") ? "discarded"
                              : delivered.sim.isVisible("frmCancel") ? "shown"
                                                                     : "hidden";
    EXPECT_EQ(after, c.after);
    EXPECT_FALSE(delivered.sim.ended());
    delivered.sim.advanceTo(60000);
    EXPECT_EQ(delivered.entries("log 2").size(), after == "pressed" ? 1u : 0u);
    EXPECT_EQ(delivered.entries("discard frmCancel").size(), after == "discarded" ? 1u : 0u);
    EXPECT_EQ(delivered.sim.startCount(), after == "shown" ? 1 : 0);
  }
  // On the black window, which has no close box, Alt+F4 is a key like any other: it ends the
  // saver.
  SaverRun run;
  run.sim.activate("frmScreen");
  run.sim.key(kF4, kAlt);
  EXPECT_TRUE(run.sim.ended());
}

// A window brought to the front (clicked, or activated by the window system itself, as Alt+Tab
// does) is in front in the host's own order too, which is the one the windows are stacked in and
// activated again in, so it stays in front when the system asks for that order again.
TEST(FrontOrder, AWindowBroughtToTheFrontIsInFrontInTheHostsOrderToo) {
  for (const bool byClick : {true, false}) {
    SCOPED_TRACE(byClick ? "clicked" : "the system's switch");
    SaverRun run;
    const host::Host& host = run.sim.host();
    const auto names = [&] {
      std::vector<std::string> out;
      for (WindowId w : host.frontToBack()) out.emplace_back(host.window(w).design->name);
      return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"frmCancel", "frmScreen"}));
    if (byClick) {
      run.sim.activate("frmScreen");
    } else {
      run.sim.switchTo("frmScreen");
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"frmScreen", "frmCancel"}));
    run.sim.loseActivation();
    run.sim.deliver([&] { run.sim.host().activationDropped(); });
    EXPECT_EQ(run.sim.activeWindow(), "frmScreen");
    // Hidden windows are in no order.
    run.sim.activate("frmCancel");
    run.sim.key(32);
    EXPECT_EQ(names(), std::vector<std::string>{"frmScreen"});
  }
}

// Without a timer nothing would ever tick: the screen says why, nothing is started, and every
// exit still works.
TEST(Timers, WithoutATimerTheScreenSaysSoAndEveryExitWorks) {
  SimOptions options = withArgument("/s");
  options.timerFails = true;
  SaverRun run(options);
  ASSERT_THAT(run.entries("notice "), testing::Not(IsEmpty()));
  const std::string notice = "The timer could not be started: the system has no timer left";
  EXPECT_EQ(run.entries("notice ")[0], (LogEntry{0, "notice " + notice}));
  EXPECT_EQ(run.sim.noticeShown("frmScreen"), notice);
  run.sim.advanceTo(60000);
  EXPECT_EQ(run.countdown(), "10");
  EXPECT_EQ(run.sim.startCount(), 0);
  run.sim.key(32);
  EXPECT_TRUE(run.exitOnMove());
  run.sim.key('A');
  EXPECT_TRUE(run.sim.ended());
}

}  // namespace
}  // namespace velmor::sim
