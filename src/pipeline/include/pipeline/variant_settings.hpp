// How the variants of an inspection compare on a setting: equal values across the `set` tables,
// the first difference on a key, and whether every variant agrees on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toml/value.hpp"

namespace velmor {

// Equality of settings across variants: same kind and content, floats numerically (0.0 equals
// -0.0, NaN equals nothing), tables by their keys; an integer never equals a float.
bool setting_values_equal(const toml::Value& a, const toml::Value& b);

struct KeyDifference {
  std::string key;
  std::optional<toml::Value> first;
  std::optional<toml::Value> second;
};
// The key with both values when the two `set` tables differ on it.
std::optional<KeyDifference> variant_values_differ(std::string_view key, const toml::Value& set_a,
                                                   const toml::Value& set_b);
// Whether every variant's `set` gives the key the same value, or none gives it. `sets` is not
// empty.
bool variant_key_constant(std::string_view key, const std::vector<const toml::Value*>& sets);

}  // namespace velmor
