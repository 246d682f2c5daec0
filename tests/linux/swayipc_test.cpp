// sway's IPC framing and the results of a command.

#include "backends/desktops/swayipc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velmor::desktops {
namespace {

std::string frame(std::string_view payload, std::uint32_t type = kRunCommand) {
  return ipcMessage(type, payload);
}

TEST(SwayIpc, FramesAMessageAsMagicLengthTypeAndPayload) {
  const std::string message = ipcMessage(kRunCommand, "[id=42] focus");
  ASSERT_EQ(message.size(), 14u + 13u);
  EXPECT_EQ(message.substr(0, 6), "i3-ipc");
  std::uint32_t length = 0, type = 7;
  std::memcpy(&length, message.data() + 6, 4);
  std::memcpy(&type, message.data() + 10, 4);
  EXPECT_EQ(length, 13u);
  EXPECT_EQ(type, kRunCommand);
  EXPECT_EQ(message.substr(14), "[id=42] focus");
}

TEST(SwayIpc, AReplyIsWholeOnlyOnceItsLastByteIsThere) {
  const std::string payload = R"([ { "success": true } ])";
  const std::string reply = frame(payload);
  for (std::size_t n = 0; n < reply.size(); ++n) {
    EXPECT_EQ(readIpcReply(std::string_view(reply).substr(0, n), 1024).state,
              IpcReply::State::Partial)
        << n << " bytes";
  }
  const IpcReply whole = readIpcReply(reply, 1024);
  EXPECT_EQ(whole.state, IpcReply::State::Whole);
  EXPECT_EQ(whole.payload, payload);
  // What follows the reply is not part of it.
  EXPECT_EQ(readIpcReply(reply + "i3-ipc", 1024).payload, payload);
}

TEST(SwayIpc, AReplyInAnotherFramingOrTooLongIsBroken) {
  EXPECT_EQ(readIpcReply("i3-ipX", 1024).state, IpcReply::State::Broken);
  EXPECT_EQ(readIpcReply("HTTP/1.1 200 OK\r\n", 1024).state, IpcReply::State::Broken);
  EXPECT_EQ(readIpcReply(frame(std::string(2000, ' ')).substr(0, 14), 1024).state,
            IpcReply::State::Broken);
  EXPECT_EQ(readIpcReply(frame(std::string(1024, ' ')), 1024).state, IpcReply::State::Whole);
}

struct Results {
  const char* json;
  bool succeeded;
};

TEST(SwayIpc, ACommandSucceededOnlyWhenEveryResultSaysSo) {
  const std::vector<Results> cases = {
      {R"([{"success":true}])", true},
      {" [ {\n \"success\" : true } ]\n", true},
      {R"([{"success": true}, {"success": true}])", true},
      {R"([{"success": false, "parse_error": false, "error": "No matching node."}])", false},
      {R"([{"success": true}, {"success": false}])", false},
      {R"([])", false},
      {R"([{}])", false},
      // Only a result's own member counts, not words in its text or its nested values.
      {R"([{"success": false, "error": "not \"success\": true"}])", false},
      {R"([{"error": {"success": true}, "success": false}])", false},
      {R"([{"success": false, "x": ["success", true]}])", false},
      {R"([{"extra": [1, -2.5e3, null, {"a": []}], "success": true}])", true},
      // Numbers with any digit, and every escape JSON has, in what is skipped.
      {R"([{"n": 10, "m": 0.05, "e": 1e0, "success": true}])", true},
      {R"([{"e": "\" \\ \/ \b \f \n \r \t \u00e9", "success": true}])", true},
      {R"([{"success": "true"}])", false},
      // Not JSON, or not a list of results.
      {R"({"success": true})", false},
      {R"([{"success": true}] trailing)", false},
      {R"([{"success": true})", false},
      {R"([{"success": tru}])", false},
      {R"([{"success": true,}])", false},
      {R"([{"success": true, "e": "unterminated}])", false},
      {"[{\"success\": true, \"e\": \"a\x01\"}]", false},
      // An escape JSON has not makes the reply malformed: it is no letter, nor the string's end.
      {R"([{"success": true, "e": "\q"}])", false},
      {R"([{"e": "\q, "success": true}])", false},
      {"", false},
  };
  for (const Results& c : cases) EXPECT_EQ(commandsSucceeded(c.json), c.succeeded) << c.json;
}

TEST(SwayIpc, DeepNestingIsRefusedWithoutRunningOutOfStack) {
  const std::string deep =
      R"([{"x": )" + std::string(100000, '[') + std::string(100000, ']') + R"(, "success": true}])";
  EXPECT_FALSE(commandsSucceeded(deep));
}

}  // namespace
}  // namespace velmor::desktops
