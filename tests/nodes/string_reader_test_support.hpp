// What the string reader's tests share: a two-glyph font of 3 by 3 cells.
#pragma once

#include <string_view>

namespace velmor::nodes::string_reader {

inline constexpr std::string_view kDigitsFont = R"(font_version = 1
name = "digits"
[[glyph]]
char = "0"
rows = ["###", "#.#", "###"]
[[glyph]]
char = "1"
rows = [".#.", ".#.", ".#."]
)";

}  // namespace velmor::nodes::string_reader
