#pragma once
// What screen readers read of our windows, through Microsoft Active Accessibility: a window of
// ours other than the saver's own is a dialog named by its caption, its push buttons say they are
// push buttons, with their focus and a default action that presses them, and a label whose text
// the program changes is a live region, whose every new text readers hear.
//
// The objects served are thin: everything but the role, the name, the state and the default
// action comes from the system's own object for the same window (oleacc's), so the location,
// the parent and the children stay exactly what Windows gives every standard window. oleacc.dll
// and oleaut32.dll are loaded from the system folder the first time an accessibility client
// asks, so a run that nobody reads loads neither.

#include <windows.h>

#include <optional>

namespace velmor::win32::accessible {

// The accessibility messages of a top-level window of ours (the caller's window procedure calls
// this first): its object on WM_GETOBJECT when it is a `dialog` (the host tells which window is
// the saver's own, which is not), and the live-region events that labelChanged posts to it.
// Nothing for every other message, which goes on as before.
std::optional<LRESULT> handleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           bool dialog);

// Makes a push button (a child of one of our windows) answer WM_GETOBJECT with an object of ours.
void serveButton(HWND button);

// The program changed a label's text: readers hear it as a live region's new text once the loop
// is free, if the label is still showing then (a label hidden in the same step says nothing).
void labelChanged(HWND label);

}  // namespace velmor::win32::accessible
