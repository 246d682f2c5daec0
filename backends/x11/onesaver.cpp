/*
 * Holds a selection to mark the one saver on an X screen, and refuses requests for its contents.
 * The check either returns with the selection owned or ends the process; the owning window is left
 * in place, because the ownership would go with it.
 */
#include "backends/x11/onesaver.h"

#include <cstdlib>
#include <string>

#include "backends/x11/servertime.h"
#include "services/linux/standard_streams.h"

namespace velmor::x11 {

namespace {

Atom selectionOf(Display* display) {
  const std::string name = "_VELMOR_SAVER_S" + std::to_string(DefaultScreen(display));
  return XInternAtom(display, name.c_str(), False);
}

}  // namespace

void endUnlessFirstOnTheScreen(Display* display) {
  const Atom selection = selectionOf(display);
  XSetWindowAttributes attributes{};
  // serverTime waits for a PropertyNotify on this window; without this mask none would come and
  // the wait would not end.
  attributes.event_mask = PropertyChangeMask;
  const ::Window owner =
      XCreateWindow(display, RootWindow(display, DefaultScreen(display)), -1, -1, 1, 1, 0, 0,
                    InputOnly, CopyFromParent, CWEventMask, &attributes);
  const Time time = serverTime(display, owner);
  // Looked at and taken with the server held: no other client's request comes in between.
  XGrabServer(display);
  const bool free = XGetSelectionOwner(display, selection) == None;
  if (free) XSetSelectionOwner(display, selection, owner, time);
  // Asked again because XSetSelectionOwner returns no verdict: the server silently ignores a
  // request whose time it does not accept.
  const bool ours = free && XGetSelectionOwner(display, selection) == owner;
  XUngrabServer(display);
  XFlush(display);
  if (ours) return;
  stdio::writeDiagnostic("velmor: another Velmor saver runs on this display; this one ends and "
                         "starts nothing\n");
  std::_Exit(0);
}

bool refusedSelectionRequest(Display* display, const XEvent& event) {
  if (event.type != SelectionRequest) return false;
  const XSelectionRequestEvent& request = event.xselectionrequest;
  if (request.selection != selectionOf(display)) return false;
  XEvent refusal{};
  refusal.xselection.type = SelectionNotify;
  refusal.xselection.requestor = request.requestor;
  refusal.xselection.selection = request.selection;
  refusal.xselection.target = request.target;
  // None tells the requestor that the conversion failed, so it need not wait for data.
  refusal.xselection.property = None;
  refusal.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, NoEventMask, &refusal);
  return true;
}

}  // namespace velmor::x11
