#pragma once
// desktop: sway
// The framing of sway's IPC (i3's): a message is "i3-ipc", the payload's length and the
// message type (32 bits each, in the machine's own order), then the payload; a reply comes back
// framed the same way, its payload JSON.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor::desktops {

inline constexpr std::uint32_t kRunCommand = 0;

std::string ipcMessage(std::uint32_t type, std::string_view payload);

struct IpcReply {
  enum class State { Partial, Whole, Broken } state = State::Partial;
  std::string_view payload;  // once Whole: into the bytes read
};

// What the bytes received so far hold. Broken: not sway's framing, or a payload longer than
// `mostBytes`, which no command reply is.
IpcReply readIpcReply(std::string_view received, std::uint32_t mostBytes);

// Whether the payload of a reply to RUN_COMMAND says the command was done: a JSON list with one
// result for each command, every one of them with "success": true. Anything else, malformed
// JSON included, is a refusal.
bool commandsSucceeded(std::string_view json);

}  // namespace velmor::desktops
