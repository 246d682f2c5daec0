/*
 * Runs the countdown: show creates and loads the window, each tick rewrites the label, and the
 * tick after zero launches the batch file. Stopping and launching both hide the dialog and let
 * pointer movement end the saver. Hiding does not halt the timer, so blnStopped is what blocks the
 * launch.
 */
#include "forms/frmCancel.h"

#include <limits>
#include <string>

#include "platform/convert.h"

namespace velmor {

namespace {
constexpr std::int64_t kLaunchTick = 11;
constexpr char kBatchFile[] = "\\velmor.bat";
}  // namespace

void frmCancel::show() {
  if (!loaded_) {
    loaded_ = true;
    window_ = platform_.createWindow(kWindow, *this);
    platform_.load(window_);
  }
  platform_.show(window_);
}

void frmCancel::onLoad() {
  // Must agree with the label's designed "10", which stands until the first tick, and with
  // kLaunchTick, which is one more.
  intSeconds = 10;
}

void frmCancel::onClick(int control) {
  if (control != Command1) return;
  module_.blnExitOnMove = true;
  blnStopped = true;
  platform_.hide(window_);
  platform_.recordEvent(SaverEvent::Stopped,
                        "STOP SHUTDOWN! was pressed; velmor.bat will not be started");
}

void frmCancel::onTick(int control) {
  if (control != Timer4) return;
  if (intTicks < std::numeric_limits<std::int64_t>::max()) ++intTicks;
  platform_.setText(window_, lblCountDown, intToText(intSeconds - intTicks));
  // Tick 1 shows 9. Tick 10 gives 0, replaced by "Shutting..."; tick 11 gives -1, so control
  // reaches the launch test.
  if (textToNumber(platform_.text(window_, lblCountDown)) == 0) {
    platform_.setText(window_, lblCountDown, "Shutting...");
  } else if (intTicks == kLaunchTick && !blnStopped) {
    launch();
  }
}

void frmCancel::launch() {
  platform_.hide(window_);
  module_.blnExitOnMove = true;
  // A separator always goes between the folder and the name, even after a folder that ends in
  // one; the quotes keep blanks inside one path.
  const std::string path = platform_.programDirectory() + kBatchFile;
  const StartResult result = platform_.startProgram('"' + path + '"', kShowMinimized);
  // When the result names no file, the messages fall back on the path asked for.
  const std::string& file = result.file.empty() ? path : result.file;
  if (result.started) {
    platform_.recordEvent(SaverEvent::Started, "Started " + file);
  } else {
    const std::string message = "Could not start " + file + ": " + result.reason;
    platform_.showNotice(message);
    platform_.recordEvent(SaverEvent::StartFailed, message);
  }
}

}  // namespace velmor
