// The options of `velmor gym use`, read left to right so that the first bad word decides.
#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "cli/gym/gym_use.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

namespace {

Error use_usage(std::string message) {
  return usage_error_of("gym", std::move(message));
}

// A decimal floating-point number, the whole text; a leading `+` is allowed.
std::optional<double> read_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (code != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<UseOptions> read_use_options(const std::vector<std::string>& words) {
  UseOptions options;
  bool has_node = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool has_value = i + 1 < words.size();
    if (word == "--node") {
      if (!has_value) return use_usage("--node needs the id of a cnn node");
      options.node = words[++i];
      has_node = true;
    } else if (word == "--pipeline") {
      if (!has_value) {
        return use_usage(
            "--pipeline needs the file to write: the inspection's pipeline.toml or its draft");
      }
      options.pipeline = words[++i];
    } else if (word == "--threshold") {
      if (!has_value) return use_usage("--threshold needs a score from 0 to 1, like 0.6");
      const std::string& typed = words[++i];
      std::optional<double> value = read_decimal(typed);
      if (!value || std::isnan(*value) || *value < 0.0 || *value > 1.0) {
        return use_usage(
            fmt::format("--threshold is a score from 0 to 1, like 0.6; got `{}`", typed));
      }
      options.threshold = value;
    } else if (word == "--check") {
      options.check = true;
    } else {
      return use_usage(fmt::format("gym use does not take `{}`", word));
    }
  }
  if (!has_node) return use_usage("gym use needs --node <id>: which cnn node takes the model");
  return options;
}

}  // namespace velmor::cli
