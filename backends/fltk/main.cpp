// Velmor.scr for Linux desktops: make the backend and its host, load the saver, run the loop.

#include "backends/fltk/FltkBackend.h"
#include "services/linux/services.h"
#include "host/host.h"
#include "forms/Program.h"

int main(int argc, char** argv) {
  velmor::posix::LinuxServices services(argc, argv);
  velmor::fltk::FltkBackend backend(services);
  services.onRecorded([&backend](velmor::SaverEvent event) { backend.recorded(event); });
  velmor::host::Host host(backend, services);
  velmor::Program program(host);
  program.start();
  return backend.run();
}
