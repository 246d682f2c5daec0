#pragma once

namespace velmor {

// The program-wide state. Both forms hold a reference to the one instance the program owns.
struct Module1 {
  // Set by the stop button and by the launch; once set, pointer movement over the saver ends it.
  // Nothing sets it back.
  bool blnExitOnMove = false;
};

}  // namespace velmor
