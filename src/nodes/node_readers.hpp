// Small readers the node settings records share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "toml/record.hpp"

namespace velmor::nodes {

using toml::present;

// A count of machine width, named `usize` in refusals: a TOML integer from 0 up. A float, even a
// whole one, is refused as a wrong type; a negative integer as a wrong value.
inline Result<std::size_t> read_usize(const toml::Value& value, toml::Source source) {
  if (!value.is_integer()) {
    return toml::located(toml::invalid_type(toml::describe_found(value, source), "usize"), value,
                         source);
  }
  const std::int64_t i = value.as_integer();
  if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<std::size_t>::max()) {
    return toml::located(toml::invalid_value(toml::describe_integer(i), "usize"), value, source);
  }
  return static_cast<std::size_t>(i);
}

}  // namespace velmor::nodes
