// Small readers the node settings records share.
#pragma once

#include <optional>
#include <string>

#include "toml/record.hpp"

namespace velmor::nodes {

// An optional field: the value read by `read`, kept as present.
template <typename Fn>
auto present(Fn read) {
  using T = toml::read_type_t<Fn>;
  return [read = std::move(read)](const toml::Value& value,
                                  toml::Source source) -> toml::ReadResult<std::optional<T>> {
    auto result = read(value, source);
    if (!result.ok()) return std::move(result).error();
    return std::optional<T>(std::move(result).value());
  };
}

}  // namespace velmor::nodes
