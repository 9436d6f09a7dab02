#include "cli/shell/typed_name.hpp"

#include <cstddef>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace velmor::cli {

namespace {

// The first character a TOML text cannot carry, as escape_for_terminal shows it; none when the
// name has none.
std::optional<std::string> first_unwritable(std::string_view name) {
  std::size_t at = 0;
  while (at < name.size()) {
    const std::size_t start = at;
    const char32_t c = utf8_next(name, at);
    const std::string_view bytes = name.substr(start, at - start);
    const bool bad_byte = c == U'\uFFFD' && bytes != "\xEF\xBF\xBD";
    const bool control = (c < 0x20 && c != U'\t') || c == 0x7F;
    if (bad_byte || control) return escape_for_terminal(bytes);
  }
  return std::nullopt;
}

}  // namespace

Status check_typed_name(std::string_view name, std::string_view what) {
  const std::optional<std::string> unwritable = first_unwritable(name);
  if (!unwritable) return ok();
  return Error(fmt::format(
      "`{}` cannot name {}: the name is written into its files as typed, and they cannot carry a "
      "control character or bytes that are not UTF-8 ({} here). Type the name without it.",
      escape_for_terminal(name), what, *unwritable));
}

}  // namespace velmor::cli
