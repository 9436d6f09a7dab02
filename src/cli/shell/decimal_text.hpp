// Whole numbers as release texts and version lines write them: decimal digits after at most one
// `+`, nothing else, within the type's range.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace velmor::cli {

template <typename T>
std::optional<T> plus_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace velmor::cli
