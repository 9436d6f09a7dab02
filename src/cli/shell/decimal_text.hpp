// Whole numbers as release texts, version lines and command-line options write them: decimal
// digits after at most one sign, nothing else, within the type's range.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace velmor::cli {

namespace decimal_detail {

inline bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The whole text read as a number of the type, none when it does not fit.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace decimal_detail

template <typename T>
std::optional<T> plus_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!decimal_detail::all_digits(text)) return std::nullopt;
  return decimal_detail::whole_number<T>(text);
}

// The same with a leading `-` allowed in place of the `+`.
template <typename T>
std::optional<T> signed_decimal(std::string_view text) {
  if (text.empty() || text.front() != '-') return plus_decimal<T>(text);
  if (!decimal_detail::all_digits(text.substr(1))) return std::nullopt;
  return decimal_detail::whole_number<T>(text);
}

}  // namespace velmor::cli
