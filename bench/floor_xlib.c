/* The least a program can do to blank the screen: plain Xlib, one black override-redirect window
 * over the whole screen, given the keys. Any key ends it. */
#include <X11/Xlib.h>
#include <stdlib.h>

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  const int s = DefaultScreen(d);
  XSetWindowAttributes a;
  a.override_redirect = True;
  a.background_pixel = BlackPixel(d, s);
  a.event_mask = KeyPressMask;
  Window w = XCreateWindow(d, RootWindow(d, s), 0, 0, DisplayWidth(d, s), DisplayHeight(d, s), 0,
                           CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
  XMapRaised(d, w);
  XSync(d, False);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == KeyPress) _Exit(0);
  }
}
