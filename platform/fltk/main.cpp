// Velmor.scr for Linux desktops: make the backend and its host, load the saver, run the loop.

#include "platform/fltk/FltkBackend.h"
#include "platform/host/host.h"
#include "saver/Program.h"

int main(int argc, char** argv) {
  velmor::fltk::FltkBackend backend(argc, argv);
  velmor::host::Host host(backend);
  velmor::Program program(host);
  program.start();
  return backend.run();
}
