// Small helpers the evaluation's source files share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::genapi::detail {

// A name in back quotes, as messages show node names.
std::string quoted(std::string_view name);
// Whether the text is the word (given in lower case) in any mix of ASCII letter case.
bool word_is(std::optional<std::string_view> text, std::string_view lower_word);
// Up to eight bytes as an unsigned number in the given byte order, zero-extended.
std::uint64_t unsigned_from_bytes(const std::uint8_t* bytes, std::size_t count, bool big_endian);

}  // namespace velmor::genapi::detail
