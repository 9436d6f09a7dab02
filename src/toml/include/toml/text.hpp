// Small text helpers of the TOML library: UTF-8 checks and the forms keys are written in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmor::toml {

// The offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t first_invalid_utf8(std::string_view s);
// The length in bytes of the UTF-8 character starting at `i` (1 for a stray byte), 0 at the end.
std::size_t utf8_length(std::string_view s, std::size_t i);
// Whether `name` can be written as a bare key.
bool is_bare_key(std::string_view name);
// A key part as written by default: bare when it can be, else in double quotes.
std::string key_part_text(std::string_view name);

}  // namespace velmor::toml
