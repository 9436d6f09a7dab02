/*
 * Compares settings as TOML values, for telling how variants differ and which keys stay the same
 * across them. setting_values_equal does the deep comparison, and the other two functions look a
 * key up in tables of settings and use it on what they find. A key that is absent is a state of
 * its own here, different from any value.
 */
#include "pipeline/variant_settings.hpp"

namespace velmor {

bool setting_values_equal(const toml::Value& a, const toml::Value& b) {
  // Kinds must agree before values are looked at, so the integer 1 and the float 1.0 are different
  // settings.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case toml::Kind::String:
      return a.as_string() == b.as_string();
    case toml::Kind::Integer:
      return a.as_integer() == b.as_integer();
    case toml::Kind::Float:
      return a.as_float() == b.as_float();
    case toml::Kind::Boolean:
      return a.as_boolean() == b.as_boolean();
    case toml::Kind::Array: {
      const auto& x = a.as_array();
      const auto& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!setting_values_equal(x[i], y[i])) return false;
      return true;
    }
    case toml::Kind::Table: {
      const auto& x = a.as_table();
      const auto& y = b.as_table();
      // Entries may stand in a different order. With equal sizes and unique keys, finding each key
      // of x in y is enough; no second pass from y is needed.
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        const toml::Value* other = y.find(x.key(i));
        if (!other || !setting_values_equal(x.value(i), *other)) return false;
      }
      return true;
    }
    default:
      // Date-times are compared as written, so two spellings of the same instant count as
      // different.
      return a.as_datetime().text == b.as_datetime().text;
  }
}

namespace {
// A value that is not a table is treated as having no keys.
const toml::Value* set_entry(const toml::Value& set, std::string_view key) {
  return set.is_table() ? set.as_table().find(key) : nullptr;
}
}  // namespace

// Returns nullopt when the key is equal on both sides or absent from both. Otherwise a side that
// lacks the key stays empty in the result.
std::optional<KeyDifference> variant_values_differ(std::string_view key, const toml::Value& set_a,
                                                   const toml::Value& set_b) {
  const toml::Value* a = set_entry(set_a, key);
  const toml::Value* b = set_entry(set_b, key);
  if (!a && !b) return std::nullopt;
  if (a && b && setting_values_equal(*a, *b)) return std::nullopt;
  KeyDifference d;
  d.key = std::string(key);
  if (a) d.first = *a;
  if (b) d.second = *b;
  return d;
}

bool variant_key_constant(std::string_view key, const std::vector<const toml::Value*>& sets) {
  if (sets.empty()) return true;
  const toml::Value* first = set_entry(*sets.front(), key);
  for (const toml::Value* set : sets) {
    const toml::Value* v = set_entry(*set, key);
    // The first set decides what the others must match: if it lacks the key, one set that has it
    // is enough for false. A key absent everywhere is constant.
    if (!first) {
      if (v) return false;
    } else if (!v || !setting_values_equal(*first, *v)) {
      return false;
    }
  }
  return true;
}

}  // namespace velmor
