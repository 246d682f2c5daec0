/* xwatch: times a program's first effects from outside, on the X server in DISPLAY.
 *
 *   xwatch black X Y -- CMD...   exec until the pixel at X,Y turns black (root set to white)
 *   xwatch paint X Y -- CMD...   exec until the pixel at X,Y shows a dialog's light grey face
 *   xwatch key X Y -- CMD...     once X,Y is black (and 600 ms later), time a key press of 'a'
 *                                until the process is gone
 *   xwatch stopkey X Y -- CMD... the same, with Return pressed 300 ms before (it stops a
 *                                countdown dialog that has the keys)
 *
 *   xwatch ticks X Y -- CMD...   the times of the changes of the 64x24 pixels at X,Y in 12.5 s
 *                                (a label: its first paint, then a change every tick), in ms
 *                                after the first, on one line
 *
 * Prints the milliseconds and the wall-clock time of the event on standard output; the program
 * is ended afterwards if still alive, unless XWATCH_KEEP is set. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* How often the pixel is read: a start of 2 ms must not be lost in the steps between reads. */
enum { kPollUs = 200 };

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static unsigned long pixel(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  unsigned long p = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0xFFFFFFFF;
  if (image) XDestroyImage(image);
  return p;
}

/* A dialog's face: a light neutral grey, neither the white root nor black. */
static int is_face(unsigned long p) {
  int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  int lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
  int hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
  return lo >= 0x90 && hi - lo <= 24 && p != 0xFFFFFF;
}

static unsigned long long area(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 64, 24, AllPlanes, ZPixmap);
  unsigned long long h = 1469598103934665603ULL;
  if (!image) return 0;
  for (int j = 0; j < 24; ++j)
    for (int i = 0; i < 64; ++i) h = (h ^ (XGetPixel(image, i, j) & 0xFFFFFF)) * 1099511628211ULL;
  XDestroyImage(image);
  return h;
}

static void press(Display* d, KeySym sym) {
  KeyCode code = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, code, True, 0);
  XTestFakeKeyEvent(d, code, False, 0);
  XFlush(d);
}

int main(int argc, char** argv) {
  if (argc < 6 || strcmp(argv[4], "--") != 0) {
    fprintf(stderr, "usage: xwatch black|paint|key X Y -- CMD...\n");
    return 2;
  }
  const char* mode = argv[1];
  int x = atoi(argv[2]), y = atoi(argv[3]);
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xwatch: no display\n");
    return 2;
  }
  Window root = DefaultRootWindow(d);
  XSetWindowBackground(d, root, WhitePixel(d, DefaultScreen(d)));
  XClearWindow(d, root);
  XSync(d, False);
  /* What the spot shows before: the white root, or a desktop that covers it (Wine's). */
  for (int i = 0; i < 3000 && (pixel(d, x, y) == 0 || is_face(pixel(d, x, y))); ++i) usleep(1000);
  unsigned long before = pixel(d, x, y);

  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    /* The program's output is not ours: a kept program must not hold our standard output. */
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  double result = -1;
  struct timespec wall = {0, 0};
  double deadline = start + 30000;
  int status = 0;
  if (strcmp(mode, "ticks") == 0) {
    unsigned long long last = area(d, x, y);
    double first = -1;
    int changes = 0;
    deadline = start + 12500;
    while (changes < 16 && now_ms() < deadline) {
      unsigned long long h = area(d, x, y);
      if (h != last) {
        double t = now_ms();
        last = h;
        if (first < 0) {
          first = t;
        } else {
          printf("%.1f ", t - first);
        }
        ++changes;
      }
      usleep(500);
    }
    printf("\n");
    result = changes;
  } else if (strcmp(mode, "paint") == 0) {
    for (;;) {
      unsigned long p = pixel(d, x, y);
      if (p != before && is_face(p)) {
        result = now_ms() - start;
        clock_gettime(CLOCK_REALTIME, &wall);
        break;
      }
      if (now_ms() > deadline) break;
      usleep(kPollUs);
    }
  } else {
    while (pixel(d, x, y) != 0 && now_ms() < deadline) usleep(kPollUs);
    result = now_ms() - start;
    clock_gettime(CLOCK_REALTIME, &wall);
    if (strcmp(mode, "key") == 0 || strcmp(mode, "stopkey") == 0) {
      usleep(300000);
      if (strcmp(mode, "stopkey") == 0) press(d, XK_Return);
      usleep(300000);
      double pressed = now_ms();
      press(d, XK_a);
      result = -1;
      while (now_ms() < pressed + 10000) {
        if (waitpid(child, &status, WNOHANG) == child) { result = now_ms() - pressed; child = 0; break; }
        usleep(200);
      }
    }
  }
  if (child > 0 && !getenv("XWATCH_KEEP")) {
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
  }
  if (result < 0) {
    fprintf(stderr, "xwatch: nothing happened within the time\n");
    return 1;
  }
  if (strcmp(mode, "ticks") != 0)
    printf("%.1f %ld.%09ld %d\n", result, (long)wall.tv_sec, wall.tv_nsec, (int)child);
  return 0;
}
