// Velmor.scr for Linux desktops: make the platform, load the saver window, run the loop.

#include "platform/fltk/FltkPlatform.h"
#include "saver/Program.h"

int main(int argc, char** argv) {
  velmor::fltk::FltkPlatform platform(argc, argv);
  velmor::Program program(platform);
  program.start();
  return platform.run();
}
