#pragma once
// The text of a line on standard error, which an admin reads one line a record.

#include <string>
#include <string_view>

namespace velmor::posix {

// `text` with every control character (a line end, a carriage return, a tab, ...) written as its
// C escape ("\n", "\r", "\t", else "\xHH"), so that a path holding one cannot break the line in
// two, nor make its second half read as a record of its own; and a backslash as "\\", so that
// an escape never reads the same as the characters it is written with (a tab and a folder
// named "Vel\tmor"). Everything else is kept as it is.
std::string escapeControls(std::string_view text);

}  // namespace velmor::posix
