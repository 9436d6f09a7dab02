// Base64 text of bytes, as data URLs and JSON records carry pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor {

// Standard Base64 with padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
// The same, appended to `out` (a data URL's prefix, say) without a copy of its own.
void base64_encode_append(std::string& out, std::span<const std::uint8_t> bytes);

// The bytes of standard Base64 text with padding, as base64_encode writes it. Refused: a length
// that is not a multiple of 4, a character outside the alphabet (line breaks and spaces
// included), and "=" anywhere but as the last one or two characters. The unused bits of a padded
// last group are not checked. Empty text is no bytes.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The six bits a character of the standard Base64 alphabet stands for; -1 for any other.
int base64_digit(char c);

}  // namespace velmor
