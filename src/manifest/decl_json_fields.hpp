// Writers of the optional members of a declaration's JSON form: each member is written only when
// it says something (a set text, a true flag, a non-empty list), so defaults stay out of the
// output.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "manifest/param_decl.hpp"
#include "toml/value.hpp"

namespace velmor::decl_json {

inline void put_if_set(nlohmann::json& out, const char* key,
                       const std::optional<std::string>& text) {
  if (text) out[key] = *text;
}

inline void put_if_true(nlohmann::json& out, const char* key, bool flag) {
  if (flag) out[key] = true;
}

inline void put_if_any(nlohmann::json& out, const char* key, const std::vector<std::string>& list) {
  if (!list.empty()) out[key] = list;
}

inline void put_raw_if_set(nlohmann::json& out, const char* key,
                           const std::optional<toml::Value>& value) {
  if (value) out[key] = toml_to_json(*value);
}

// A list of records, each written by its own `serialize()`.
template <typename T>
void put_objects_if_any(nlohmann::json& out, const char* key, const std::vector<T>& list) {
  if (list.empty()) return;
  nlohmann::json array = nlohmann::json::array();
  for (const T& item : list) array.push_back(item.serialize());
  out[key] = std::move(array);
}

}  // namespace velmor::decl_json
