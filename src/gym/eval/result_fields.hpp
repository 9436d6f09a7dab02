// Values of result rows the scorers share: a share of a count, and a value that may be missing.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace velmor::gym {

// part ÷ whole; none when whole is 0, so a share is always finite.
inline std::optional<double> share_of(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

// The JSON of a value that may be missing: null when missing.
template <class T>
nlohmann::json optional_json(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace velmor::gym
