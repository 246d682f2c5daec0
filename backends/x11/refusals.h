#pragma once
// What the saver makes of the X server's refusals: a keyboard grab it did not grant (try again
// only when that can succeed, and say which way it failed) and a request that failed (named on
// the standard-error line). X's numbers in, words and decisions out: no display needed.

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace velmor::x11 {

// When to try the keyboard grab again after XGrabKeyboard answered.
enum class GrabNext {
  Nothing,        // granted
  Soon,           // another client holds or freezes the keyboard: it may let go any moment
  OnceMapped,     // the saver's window is not viewable: a grab can succeed once it is mapped
  WhenActivated,  // refused for its time: an immediate retry would be refused the same way
};

// The grab's answers over a run: what each calls for, and the one line each kind of refusal is
// worth on standard error.
class GrabAttempts {
 public:
  // Another client that has held or frozen the keyboard this long is worth a line.
  static constexpr double kWaitWorthTelling = 2.0;

  // What XGrabKeyboard's `status`, answered at `now` (seconds, any steady clock), calls for.
  // `line` is set to a line for standard error the first time a kind of refusal is worth one
  // (ending in its line end), else left empty.
  GrabNext answered(int status, double now, std::string& line);

 private:
  double waitingSince_ = -1;    // since the first of a row of refusals for another client's grab
  std::array<bool, 5> told_{};  // by status
};

// The request an X error came from, for the error's line: a core request by its name in X's
// error database ("X_GetWindowAttributes"), an extension's by its name there and the
// extension's ("RRSelectInput of RANDR"), else by its numbers. `named(key)` gives the
// database's text for "XRequest.<key>" ("" where it has none); `extension` names the extension
// whose major opcode is `major` ("" where none is known).
std::string failedRequest(int major, int minor, std::string_view extension,
                          const std::function<std::string(const std::string& key)>& named);

}  // namespace velmor::x11
