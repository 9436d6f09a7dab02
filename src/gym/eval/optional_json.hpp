// A value that may be missing, as the JSON of a result row writes it: null when missing.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace velmor::gym {

template <class T>
nlohmann::json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace velmor::gym
