/*
 * Builds the messages sent to sway and judges what comes back, holding no state between calls. A
 * caller gathers bytes and passes everything received so far to the frame reader, again after each
 * read, until the frame is whole or broken. The payload it then gets goes to the JSON check, which
 * walks the text once from front to back and stops at the first thing that does not fit.
 */
#include "backends/desktops/swayipc.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace velmor::desktops {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
// The magic's 6 bytes, then 4 of length and 4 of type: 14 in all.
constexpr std::size_t kHeader = kMagic.size() + 8;
constexpr int kDeepest = 32;  // nesting a result might hold; deeper is no reply of sway's

// Just enough JSON to read the results of a command: every value is skipped over exactly, so
// that a "success" inside a string or a nested object is never taken for a result's own.
class Json {
 public:
  explicit Json(std::string_view text) : text_(text) {}

  // An empty list, a trailing comma or text after the closing bracket all count as failure, and so
  // does the first result that did not succeed.
  bool everyResultSucceeded() {
    if (!take('[')) return false;
    if (take(']')) return false;  // no result at all
    do {
      bool success = false;
      if (!result(success) || !success) return false;
    } while (take(','));
    if (!take(']')) return false;
    space();
    return at_ == text_.size();
  }

 private:
  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char c) {
    space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Looks at no character after the word: in "trueish" the rest is left for the caller, which
  // finds neither a comma nor a bracket there and fails.
  bool word(std::string_view w) {
    space();
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  // One result object: its own "success" member, true or false.
  bool result(bool& success) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string key;
      if (!string(&key) || !take(':')) return false;
      if (key == "success") {
        if (word("true")) {
          success = true;
        } else if (word("false")) {
          success = false;
        } else {
          return false;
        }
      } else if (!value(1)) {
        return false;
      }
    } while (take(','));
    return take('}');
  }

  // Recursion ends at the depth limit, so deeply nested input cannot exhaust the stack: 32 lists
  // inside each other pass, a 33rd fails.
  bool value(int depth) {
    if (depth > kDeepest) return false;
    space();
    if (at_ >= text_.size()) return false;
    switch (text_[at_]) {
      case '"':
        return string(nullptr);
      case '{':
        ++at_;
        if (take('}')) return true;
        do {
          if (!string(nullptr) || !take(':') || !value(depth + 1)) return false;
        } while (take(','));
        return take('}');
      case '[':
        ++at_;
        if (take(']')) return true;
        do {
          if (!value(depth + 1)) return false;
        } while (take(','));
        return take(']');
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  // A string, its text in `out` where asked for (escapes other than the simple ones kept as
  // they are: no key of a result has any).
  bool string(std::string* out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        if (out) *out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      if (escaped == 'u') {
        for (int i = 0; i < 4; ++i, ++at_) {
          if (at_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[at_]))) {
            return false;
          }
        }
        // One placeholder for the whole escape: a key spelled with one never equals "success".
        if (out) *out += '?';
      } else if (std::strchr("\"\\/bfnrt", escaped) && escaped != '\0') {
        if (out) *out += escaped;
      } else {
        return false;
      }
    }
    return false;
  }

  bool number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const auto digits = [this] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    if (!digits()) return false;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return false;
    }
    return at_ > start;
  }

  std::string_view text_;
  // Moves only past characters already checked to exist, so it never exceeds the text's size,
  // beyond which substr would throw.
  std::size_t at_ = 0;
};

}  // namespace

std::string ipcMessage(std::uint32_t type, std::string_view payload) {
  std::string message(kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message += payload;
  return message;
}

IpcReply readIpcReply(std::string_view received, std::uint32_t mostBytes) {
  // Compares only as much of the magic as has arrived: "i3-" is still partial, while a wrong first
  // byte is broken at once.
  const std::size_t seen = std::min(received.size(), kMagic.size());
  if (received.substr(0, seen) != kMagic.substr(0, seen)) return {IpcReply::State::Broken, {}};
  if (received.size() < kHeader) return {};
  std::uint32_t length = 0;
  std::memcpy(&length, received.data() + kMagic.size(), 4);
  // Checked before waiting for the payload, so that an absurd length is not waited for.
  if (length > mostBytes) return {IpcReply::State::Broken, {}};
  if (received.size() < kHeader + length) return {};
  // Bytes after the payload are left out: with a length of 20, bytes 14 to 33 are returned. The
  // view is valid only while the caller's buffer stays unchanged.
  return {IpcReply::State::Whole, received.substr(kHeader, length)};
}

bool commandsSucceeded(std::string_view json) {
  return Json(json).everyResultSucceeded();
}

}  // namespace velmor::desktops
