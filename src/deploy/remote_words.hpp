// The words of a command's answer: the pieces between runs of ASCII white space.
#pragma once

#include <string_view>
#include <vector>

namespace velmor {

// The words of `text` in order; none for blank text.
std::vector<std::string_view> words_of(std::string_view text);

}  // namespace velmor
