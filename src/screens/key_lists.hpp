// The allowed-keys tests every table of a view file goes through: whether a word is listed, and
// the first key of a table (in ascending byte order) that its list does not allow.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "toml/value.hpp"

namespace velmor::screens {

bool is_listed(std::span<const std::string_view> words, std::string_view word);

// One pass without sorting: a table that reads well has no such key at all.
std::optional<std::string> first_undeclared(const toml::Table& table,
                                            std::span<const std::string_view> allowed);

}  // namespace velmor::screens
