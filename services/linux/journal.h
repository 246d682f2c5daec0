#pragma once
// The systemd journal's native format, in which each entry is a datagram of fields.

#include <string>

namespace velmor::posix {

// Appends one field: NAME=value and a line end, or, for a value that holds a line end itself,
// the name, a line end, its length as 64-bit little endian and the value.
void addField(std::string& entry, const char* name, const std::string& value);

}  // namespace velmor::posix
