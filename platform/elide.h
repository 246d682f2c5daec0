#pragma once
// Fitting a line of text into a width: the rule every backend paints the notice by.

#include <functional>
#include <string>
#include <string_view>

namespace velmor {

// The text as it fits `width`, as `measure` measures text: unchanged when it fits, else with its
// middle replaced by "...", as much of its start and end kept as fits, the same number of
// characters of each. Cuts fall between UTF-8 characters only. "..." alone when nothing more fits.
std::string elideMiddle(std::string_view text, int width,
                        const std::function<int(std::string_view)>& measure);

}  // namespace velmor
