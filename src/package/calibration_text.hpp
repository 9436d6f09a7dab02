// Shared pieces of the calibration readers and writers.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "package/calibration.hpp"
#include "toml/record.hpp"

namespace velmor::calibration_detail {

// A decimal written for a calibration file: the shortest text that reads back, with ".0" for a
// whole number, never with an exponent; nan, inf and -inf for the values that are not finite.
std::string plain_number(double value);

// The number form of matrices: like plain_number while 1e-4 <= |value| < 1e16 or zero, else in
// exponent form with a lower-case e, no plus sign and no forced decimal point (2.5e-7, 1e16).
std::string matrix_number(double value);

// An inline array of at least N values read by `read`; later values are passed over.
template <std::size_t N, typename Fn>
auto fixed_array(Fn read) {
  using T = toml::read_type_t<Fn>;
  return [read = std::move(read)](const toml::Value& value,
                                  toml::Source source) -> Result<std::array<T, N>> {
    if (!value.is_array()) {
      return toml::located(toml::invalid_type(toml::describe_found(value, source),
                                              "an array of length " + std::to_string(N)),
                           value, source);
    }
    const toml::Array& items = value.as_array();
    if (items.size() < N) {
      return toml::located(
          toml::de_error_invalid_length(items.size(), "an array of length " + std::to_string(N)),
          value, source);
    }
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
      auto item = read(items[i], source);
      if (!item.ok()) return toml::located(std::move(item).error(), items[i], source);
      out[i] = std::move(item).value();
    }
    return out;
  };
}

using toml::present;

// The whole file as UTF-8 text, or the read failure under "reading calibration file {path}".
Result<std::string> read_calibration_text(const std::filesystem::path& path);

}  // namespace velmor::calibration_detail
