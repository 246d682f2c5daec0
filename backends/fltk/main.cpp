// Velmor.scr for Linux desktops: make the backend and its host, load the saver, run the loop.

#include "backends/fltk/FltkBackend.h"
#include "backends/fltk/messages.h"
#include "services/linux/services.h"
#include "services/linux/standard_streams.h"
#include "host/host.h"
#include "forms/Program.h"

int main(int argc, char** argv) {
  // Whatever started it: no connection takes the number of a closed standard descriptor, and no
  // diagnostic waits for a full pipe or dies of one nobody reads.
  velmor::stdio::openStandardDescriptors();
  velmor::stdio::ignoreBrokenPipes();
  velmor::fltk::sendToolkitMessagesWithoutWaiting();
  velmor::posix::LinuxServices services(argc, argv);
  velmor::fltk::FltkBackend backend(services);
  velmor::host::Host host(backend, services);
  velmor::Program program(host);
  program.start();
  return backend.run();
}
