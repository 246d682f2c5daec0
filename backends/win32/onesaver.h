#pragma once
// One saver per session. Windows starts one screen saver at a time, but nothing keeps a second
// one from being started by hand or by a scheduled task; two would stand in each other's way,
// each with its own countdown. The first owns the session's mutex "Local\Velmor.scr" for as long
// as its process lives; a saver that finds it there ends at once.

namespace velmor::win32 {

// Owns the session's mutex for this saver, or, when another saver has it, says so in one line on
// standard error (where there is one) and ends the process: nothing of the saver's is shown or
// started yet. Where the mutex cannot be made at all, the saver runs as before.
void endUnlessFirstInTheSession();

}  // namespace velmor::win32
