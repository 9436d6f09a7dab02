// Unicode text operations the text built-ins need: character counts and slices of UTF-8 text,
// full case mapping and trimming of white space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// The number of Unicode scalar values in UTF-8 text (a malformed byte counts as one character).
std::uint64_t utf8_char_count(std::string_view text);

// The characters from position `from` up to, not including, `end` (both counted in characters and
// already held within the text's length).
std::string utf8_char_slice(std::string_view text, std::uint64_t from, std::uint64_t end);

// The text under the full Unicode upper-case mapping (one character may become several).
std::string unicode_upper(std::string_view text);

// The text under the full Unicode lower-case mapping, with the final form of sigma at word ends.
std::string unicode_lower(std::string_view text);

// The text without the Unicode white space at its start and end.
std::string unicode_trim(std::string_view text);

}  // namespace velmor
