// The options of `velmor node try` after its two positional words, and the settings they lay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// The width of the JSON preview when `--width` is not given.
inline constexpr std::uint32_t kTryPreviewWidth = 960;

struct TryOptions {
  // What `--set` and `--settings` laid, in command-line order, over an empty table.
  toml::Value settings = toml::Value::table({});
  std::optional<double> mm_per_px;
  std::uint32_t width = kTryPreviewWidth;
  std::optional<std::string> relative_to;
  std::optional<std::string> save;
  std::optional<std::string> note;
};

// The value `--set` gives for the text after its "=": the TOML value of the document "v = {}"
// when that reads and holds `v`, else the text itself as a string.
toml::Value set_option_value(std::string_view text);

// Reads the words left to right; a later occurrence of an option replaces an earlier one, except
// `--set` and `--settings`, which all apply. Refusals are usage errors with the usage lines.
Result<TryOptions> read_try_options(const std::vector<std::string>& words);

}  // namespace velmor::cli
