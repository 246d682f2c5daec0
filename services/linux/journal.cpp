/*
 * Builds a journal entry by appending each field to the caller's string.
 */
#include "services/linux/journal.h"

#include <cstdint>

namespace velmor::posix {

void addField(std::string& entry, const char* name, const std::string& value) {
  entry += name;
  if (value.find('\n') == std::string::npos) {
    entry += '=';
  } else {
    entry += '\n';
    std::uint64_t size = value.size();
    // Lowest byte first: size 300 becomes 2c 01 and six zero bytes.
    for (int i = 0; i < 8; ++i, size >>= 8) entry += static_cast<char>(size & 0xff);
  }
  entry += value;
  entry += '\n';
}

}  // namespace velmor::posix
