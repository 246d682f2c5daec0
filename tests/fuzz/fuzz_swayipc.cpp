// Any bytes as what sway sends back: the framing and the results' JSON never crash or read past
// the bytes, a whole reply lies inside them, and a message framed here reads back as itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backends/desktops/swayipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmor::desktops::IpcReply;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const IpcReply reply = velmor::desktops::readIpcReply(bytes, 1u << 20);
  if (reply.state == IpcReply::State::Whole) {
    if (reply.payload.data() < bytes.data() ||
        reply.payload.data() + reply.payload.size() > bytes.data() + bytes.size()) {
      std::abort();
    }
    velmor::desktops::commandsSucceeded(reply.payload);
  }
  // A success always names it.
  if (velmor::desktops::commandsSucceeded(bytes) && bytes.find("\"success\"") == bytes.npos) {
    std::abort();
  }
  const std::string framed = velmor::desktops::ipcMessage(velmor::desktops::kRunCommand, bytes);
  const IpcReply back = velmor::desktops::readIpcReply(framed, 1u << 20);
  if (size <= (1u << 20) && (back.state != IpcReply::State::Whole || back.payload != bytes)) {
    std::abort();
  }
  return 0;
}
