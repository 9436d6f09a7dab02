#include "cli/node/try_options.hpp"

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/text.hpp"
#include "cli/node/dotted_key.hpp"
#include "cli/shell/usage_errors.hpp"
#include "node_host/truth_run.hpp"
#include "toml/error.hpp"
#include "toml/parse.hpp"

namespace velmor::cli {

namespace {

// `key=value`: the key and the value, each trimmed, set at the dotted key.
Status apply_set(toml::Value& settings, std::string_view word) {
  const std::size_t equals = word.find('=');
  if (equals == std::string_view::npos) {
    return usage_error(fmt::format("--set takes key=value, like threshold=120; got `{}`", word));
  }
  const std::string_view key = trim_ascii_space(word.substr(0, equals));
  set_dotted_key(settings, key, set_option_value(trim_ascii_space(word.substr(equals + 1))));
  return ok();
}

// A TOML document merged in: a table holding `kind` replaces what was there whole.
Status apply_settings(toml::Value& settings, const std::string& text) {
  Result<toml::Value> document = toml::parse_value(text);
  if (!document.ok()) {
    return usage_error(fmt::format("--settings is TOML, like `threshold = 120`: {}",
                                   toml::render_error(text, document.error())));
  }
  node_host::overlay_settings(settings, *document);
  return ok();
}

}  // namespace

toml::Value set_option_value(std::string_view text) {
  Result<toml::Value> document = toml::parse_value(fmt::format("v = {}", text));
  if (document.ok() && document->is_table()) {
    if (const toml::Value* value = document->as_table().find("v")) return *value;
  }
  return toml::Value::string(std::string(text));
}

Result<TryOptions> read_try_options(const std::vector<std::string>& words) {
  TryOptions options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& option = words[i];
    const bool known = option == "--set" || option == "--settings" || option == "--mm-per-px" ||
                       option == "--width" || option == "--relative-to" || option == "--save" ||
                       option == "--note";
    if (!known) return usage_error(fmt::format("unexpected argument '{}'", option));
    if (i + 1 == words.size()) return usage_error(fmt::format("{} needs a value", option));
    const std::string& value = words[++i];
    if (option == "--set") {
      VELMOR_CHECK(apply_set(options.settings, value));
    } else if (option == "--settings") {
      VELMOR_CHECK(apply_settings(options.settings, value));
    } else if (option == "--mm-per-px") {
      options.mm_per_px = parse_number(value);
      if (!options.mm_per_px) return usage_error("--mm-per-px is a number");
    } else if (option == "--width") {
      const std::optional<std::uint64_t> width = parse_unsigned_decimal(value, UINT32_MAX);
      if (!width) return usage_error("--width is a number");
      options.width = static_cast<std::uint32_t>(*width);
    } else if (option == "--relative-to") {
      options.relative_to = value;
    } else if (option == "--save") {
      options.save = value;
    } else {
      options.note = value;
    }
  }
  return options;
}

}  // namespace velmor::cli
