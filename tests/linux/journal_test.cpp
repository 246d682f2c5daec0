// The journal's native format for the saver's records.

#include "services/linux/journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace velmor::posix {
namespace {

// Reads an entry back as the journal does; empty on anything it would refuse.
std::map<std::string, std::string> fieldsOf(const std::string& entry) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < entry.size()) {
    // Whichever of the two comes first tells the form: '=' opens a value that runs to the next
    // line end, while a line end right after the name opens one framed by its length.
    const std::size_t end = entry.find_first_of("=\n", at);
    if (end == std::string::npos) return {};
    const std::string name = entry.substr(at, end - at);
    if (entry[end] == '=') {
      const std::size_t line = entry.find('\n', end);
      if (line == std::string::npos) return {};
      fields[name] = entry.substr(end + 1, line - end - 1);
      at = line + 1;
    } else {
      // Eight length bytes follow the name's line end, at end + 1 to end + 8, so the value starts
      // at end + 9.
      if (end + 9 > entry.size()) return {};
      std::uint64_t size = 0;
      // The lowest byte comes first, so reading runs from the last: for 300, stored as 2c 01 and
      // six zeros, 1 << 8 | 44. The cast keeps bytes from 0x80 up from turning negative.
      for (int i = 7; i >= 0; --i)
        size = size << 8 | static_cast<unsigned char>(entry[end + 1 + i]);
      if (end + 9 + size + 1 > entry.size() || entry[end + 9 + size] != '\n') return {};
      fields[name] = entry.substr(end + 9, size);
      at = end + 9 + size + 1;
    }
  }
  return fields;
}

TEST(JournalField, WritesAPlainValueAsNameEqualsValue) {
  std::string entry;
  addField(entry, "MESSAGE", "Started /etc/velmor/velmor.bat");
  addField(entry, "PRIORITY", "6");
  EXPECT_EQ(entry, "MESSAGE=Started /etc/velmor/velmor.bat\nPRIORITY=6\n");
}

TEST(JournalField, FramesAValueWithALineEndByItsLength) {
  std::string entry;
  addField(entry, "VELMOR_BATCH_FILE", "/tmp/a\nb=c");
  // The value has 10 bytes, hence 0a. The explicit 8 keeps the zero bytes, at which a plain
  // literal would end.
  const std::string expected =
      std::string("VELMOR_BATCH_FILE\n") + std::string("\x0a\0\0\0\0\0\0\0", 8) + "/tmp/a\nb=c\n";
  EXPECT_EQ(entry, expected);
}

TEST(JournalField, EveryValueReadsBackAsItWasWhateverItHolds) {
  const std::string awkward[] = {
      "", "\n", "a=b", "line\nline\n", "é ✓", std::string(300, '\n'), std::string("nul\0in", 6)};
  std::string entry;
  for (std::size_t i = 0; i < std::size(awkward); ++i) {
    addField(entry, ("F" + std::to_string(i)).c_str(), awkward[i]);
  }
  const std::map<std::string, std::string> fields = fieldsOf(entry);
  // A refused entry reads back empty, so this stops the test before at() could throw.
  ASSERT_EQ(fields.size(), std::size(awkward));
  for (std::size_t i = 0; i < std::size(awkward); ++i) {
    EXPECT_EQ(fields.at("F" + std::to_string(i)), awkward[i]) << i;
  }
}

}  // namespace
}  // namespace velmor::posix
