/* mapwatch: for the session benchmark, notes from outside when a program's full-screen window
 * appears on the X server in DISPLAY.
 *
 *   mapwatch X Y         the moment a window that covers the screen is mapped, then the moment
 *                        the root window's pixel at X,Y turns black (set the root to white first)
 *   mapwatch --map-only  just the first; a rootless Xwayland has no root pixels to read
 *
 * Prints "ready" once it watches, then each moment as wall-clock seconds, one a line. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <time.h>

static double wall_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static int is_black(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0;
  int black = (XGetPixel(image, 0, 0) & 0xFFFFFF) == 0;
  XDestroyImage(image);
  return black;
}

int main(int argc, char** argv) {
  int map_only = argc > 1 && strcmp(argv[1], "--map-only") == 0;
  if (!map_only && argc != 3) {
    fprintf(stderr, "usage: mapwatch X Y | mapwatch --map-only\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "mapwatch: cannot open the display\n");
    return 1;
  }
  int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != MapNotify) continue;
    XWindowAttributes a;
    if (XGetWindowAttributes(d, event.xmap.window, &a) && a.width * 10 >= width * 9 &&
        a.height * 10 >= height * 9)
      break;
  }
  printf("%.6f\n", wall_seconds());
  fflush(stdout);
  if (map_only) return 0;
  const int x = atoi(argv[1]), y = atoi(argv[2]);
  const struct timespec pause = {0, 500000};
  while (!is_black(d, x, y)) nanosleep(&pause, NULL);
  printf("%.6f\n", wall_seconds());
  return 0;
}
