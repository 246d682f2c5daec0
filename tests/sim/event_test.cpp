#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/sim/saver_fixture.h"

namespace velmor::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What an admin reads afterwards: one event for each thing that happened to the web client, and
// nothing for a saver that was merely started and ended.
TEST(Events, EachWayARunCanGoLeavesExactlyItsOwnRecord) {
  SimOptions failing = withArgument("/s");
  failing.startFails = true;
  const std::string started = R"(log 1 Started C:\Program Files\Velmor\velmor.bat)";
  const std::string stopped = "log 2 STOP SHUTDOWN! was pressed; velmor.bat will not be started";
  const std::string failed =
      R"(log 3 Could not start C:\Program Files\Velmor\velmor.bat: the file was not found)";
  const struct {
    const char* name;
    SimOptions options;
    std::function<void(SimBackend&)> drive;
    std::vector<LogEntry> expected;
  } cases[] = {
      {"ended by a key", withArgument("/s"), [](SimBackend& s) { s.key('A'); }, {}},
      {"refused argument", withArgument("/c"), [](SimBackend&) {}, {}},
      {"closed by its close box",
       withArgument("/s"),
       [](SimBackend& s) {
         s.advanceTo(4000);
         s.closeBox("frmCancel");
         s.advanceTo(60000);
       },
       {}},
      {"launched, then hours go by",
       withArgument("/s"),
       [](SimBackend& s) { s.advanceTo(4 * 3600 * 1000); },
       {{11000, started}}},
      {"stopped, then the 11th second",
       withArgument("/s"),
       [](SimBackend& s) {
         s.advanceTo(3000);
         s.click("frmCancel", "Command1");
         s.advanceTo(60000);
       },
       {{3000, stopped}}},
      {"stopped from the keyboard",
       withArgument("/s"),
       [](SimBackend& s) {
         s.advanceTo(10000);
         s.key(13);
         s.advanceTo(20000);
       },
       {{10000, stopped}}},
      {"the start fails", failing, [](SimBackend& s) { s.advanceTo(60000); }, {{11000, failed}}},
  };
  for (const auto& c : cases) {
    SaverRun run(c.options);
    c.drive(run.sim);
    EXPECT_EQ(run.entries("log "), c.expected) << c.name;
    // The backend hears of each record too, for what it tells besides (screen readers).
    std::vector<SaverEvent> heard;
    for (const LogEntry& e : c.expected) heard.push_back(static_cast<SaverEvent>(e.what[4] - '0'));
    EXPECT_EQ(run.sim.recordsHeard(), heard) << c.name;
  }
}

TEST(Events, TheStartedEventComesAfterTheStartAndTheFailureAfterTheNotice) {
  SimOptions failing = withArgument("/s");
  failing.startFails = true;
  SaverRun run(failing);
  run.sim.advanceTo(11000);
  const auto& log = run.sim.log();
  // This must hold before the log is indexed from its end below.
  ASSERT_THAT(run.entries("log 3"), testing::SizeIs(1));
  EXPECT_TRUE(log.back().what.starts_with("log 3")) << log.back();
  // The notice must come directly before the event, with nothing logged between them.
  EXPECT_TRUE(log[log.size() - 2].what.starts_with("notice ")) << log[log.size() - 2];
  EXPECT_THAT(run.entries("log 1"), IsEmpty());
}

}  // namespace
}  // namespace velmor::sim
