#pragma once
// What the window manager is told about the forms' windows: their class and icon, that the
// saver covers every monitor above panels and docks, and that the dialog offers only its close
// box.

#include <X11/X.h>

#include <string>

#include "platform/monitors.h"
#include "platform/platform.h"

class Fl_Window;

namespace velmor::x11 {

// Before the window is first shown: WM_CLASS "velmor", "Velmor" and the program's icon.
void nameWindow(Fl_Window* window);
// Once shown, for a window no window manager manages (FLTK names only managed ones): its class
// and name, for the tools that look for the saver's windows.
void nameUnmanaged(Fl_Window* window, const std::string& name);
// Once shown: out of the taskbar and pager; the saver fullscreen over every monitor and above
// panels, the dialog above the saver, not resizable, with the buttons its design offers.
void hintSaver(Fl_Window* window, const MonitorLayout& layout);
void hintDialog(Fl_Window* window, const WindowDesign& design);

// While the dialog is the active window it belongs to the saver (WM_TRANSIENT_FOR): window
// managers that drop an inactive fullscreen window below the panels keep the saver over them
// then. Once the saver is activated the tie goes, so that it can stand in front.
void tieDialogToSaver(Fl_Window* dialog, Fl_Window* saver, bool tied);

bool windowManagerRunning();
// The running window manager's own name (_NET_WM_NAME of its check window), or empty.
std::string windowManagerName();
// Asks the window manager to make the window active, as a pager or task list would; `when` is
// the server's time now (see servertime.h). The desktops that need more than this are in
// backends/desktops/desktop.h.
void requestActivation(Fl_Window* window, Time when);

}  // namespace velmor::x11
