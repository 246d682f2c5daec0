// What the saver makes of the X server's refusals: when a refused keyboard grab is tried again and
// what standard error is told, and the words for the request an X error came from.

#include "backends/x11/refusals.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The grab's statuses. After GoogleTest, whose own None this header's None macro would break.
#include <X11/X.h>

namespace velmor::x11 {
namespace {

// Feeds tables of X server answers to GrabAttempts and failedRequest and compares what comes back.
// For the grab, a case is a run of statuses with their times, given to one object in order, since
// a later answer depends on the earlier ones. For a failed request, a case is the error's numbers
// and extension name, with a small map in place of the error database. Neither test needs a
// display.
const std::string kHolds =
    "velmor: another program holds the keyboard; the saver takes the keys once it lets go\n";
const std::string kFrozen =
    "velmor: another program has frozen the keyboard; the saver takes the keys once it lets go\n";
const std::string kBadTime =
    "velmor: the X server refused the keyboard grab for its time; the saver tries again when "
    "one of its windows comes to the front\n";

// One step of a case: status and the time in seconds go in, next and line must come out. An empty
// line means that nothing is said.
struct Answer {
  double at;
  int status;
  GrabNext next;
  std::string line;  // what standard error is told then
};

TEST(GrabAttempts, RetriesOnlyWhatARetryMendsAndSaysWhichOnce) {
  const struct {
    const char* name;
    std::vector<Answer> answers;
  } cases[] = {
      {"granted at once", {{0, GrabSuccess, GrabNext::Nothing, ""}}},
      {"held by another client: told once it has held it 2 s, and once only",
       {{0, AlreadyGrabbed, GrabNext::Soon, ""},
        {1.9, AlreadyGrabbed, GrabNext::Soon, ""},
        {2.0, AlreadyGrabbed, GrabNext::Soon, kHolds},
        {3.0, AlreadyGrabbed, GrabNext::Soon, ""},
        {3.1, GrabSuccess, GrabNext::Nothing, ""}}},
      {"frozen by another client's grab: told as frozen",
       {{5, GrabFrozen, GrabNext::Soon, ""}, {7, GrabFrozen, GrabNext::Soon, kFrozen}}},
      {"held, then frozen: one wait, told as what it is by then",
       {{0, AlreadyGrabbed, GrabNext::Soon, ""},
        {1, GrabFrozen, GrabNext::Soon, ""},
        {2, GrabFrozen, GrabNext::Soon, kFrozen},
        {2.1, AlreadyGrabbed, GrabNext::Soon, kHolds}}},
      {"a wait that ended starts anew",
       {{0, AlreadyGrabbed, GrabNext::Soon, ""},
        {1.5, GrabSuccess, GrabNext::Nothing, ""},
        {2.5, AlreadyGrabbed, GrabNext::Soon, ""},
        {4.4, AlreadyGrabbed, GrabNext::Soon, ""},
        {4.5, AlreadyGrabbed, GrabNext::Soon, kHolds}}},
      {"our window not viewable: grabbed once mapped, nobody else blamed",
       {{0, GrabNotViewable, GrabNext::OnceMapped, ""},
        {3, GrabNotViewable, GrabNext::OnceMapped, ""}}},
      {"refused for its time: said at once and once, not retried by the clock",
       {{0, GrabInvalidTime, GrabNext::WhenActivated, kBadTime},
        {4, GrabInvalidTime, GrabNext::WhenActivated, ""}}},
      {"not viewable in between breaks a wait",
       {{0, AlreadyGrabbed, GrabNext::Soon, ""},
        {1, GrabNotViewable, GrabNext::OnceMapped, ""},
        {2, AlreadyGrabbed, GrabNext::Soon, ""}}},
  };
  for (const auto& c : cases) {
    // A fresh object for each case, as the start of a wait and what was already said carry over
    // from answer to answer.
    GrabAttempts attempts;
    for (const Answer& a : c.answers) {
      // Starts filled, so that an answer with nothing to say passes only if it empties the line.
      std::string line = "left over";
      EXPECT_EQ(attempts.answered(a.status, a.at, line), a.next) << c.name << " at " << a.at;
      EXPECT_EQ(line, a.line) << c.name << " at " << a.at;
    }
  }
}

// A core request is looked up by its major number alone, one of an extension by name and minor
// number, as in "RANDR.4", and then " of RANDR" follows the words found.
TEST(FailedRequest, NamesTheRequestAsTheErrorDatabaseDoesElseByItsNumbers) {
  // A few of X's error database's "XRequest.<key>" entries.
  const std::map<std::string, std::string> database = {{"3", "X_GetWindowAttributes"},
                                                       {"31", "X_GrabKeyboard"},
                                                       {"RANDR.4", "RRSelectInput"},
                                                       {"XFIXES.2", "XFixesSelectSelectionInput"}};
  // The last member lists the keys the lookup must be asked for, in order; an empty list means
  // that it must not be called.
  const struct {
    int major, minor;
    const char* extension;
    std::string words;
    std::vector<std::string> asked;
  } cases[] = {
      {3, 0, "", "X_GetWindowAttributes", {"3"}},
      {31, 7, "", "X_GrabKeyboard", {"31"}},  // a core request's minor code means nothing
      {127, 0, "", "request 127", {"127"}},
      {140, 4, "RANDR", "RRSelectInput of RANDR", {"RANDR.4"}},
      {141, 2, "XFIXES", "XFixesSelectSelectionInput of XFIXES", {"XFIXES.2"}},
      {140, 99, "RANDR", "request 99 of RANDR", {"RANDR.99"}},
      // An extension nobody initialised on this connection: its numbers, nothing looked up.
      {150, 2, "", "request 150.2", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    const std::string words =
        failedRequest(c.major, c.minor, c.extension, [&](const std::string& key) {
          // Records the key before searching, so that failed lookups count too. An empty string
          // stands for no entry, and the words then fall back on the numbers: 140 and 99 with
          // RANDR become "request 99 of RANDR".
          asked.push_back(key);
          const auto found = database.find(key);
          return found == database.end() ? std::string() : found->second;
        });
    EXPECT_EQ(words, c.words) << c.major << "." << c.minor;
    // The words alone would not show a needless lookup: "request 150.2" would read the same after
    // a search that found nothing.
    EXPECT_EQ(asked, c.asked) << c.major << "." << c.minor;
  }
}

}  // namespace
}  // namespace velmor::x11
