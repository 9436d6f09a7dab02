#include "cli/shell/typed_name.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace velmor::cli {

namespace {

// The first control character a TOML comment cannot carry (any but tab), as
// escape_for_terminal shows it; none when the name has none. The command line has already
// refused words that are not UTF-8.
std::optional<std::string> first_unwritable(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return escape_for_terminal(std::string(1, c));
  }
  return std::nullopt;
}

}  // namespace

Status check_typed_name(std::string_view name, std::string_view what) {
  const std::optional<std::string> unwritable = first_unwritable(name);
  if (!unwritable) return ok();
  return Error(fmt::format(
      "`{}` cannot name {}: the name is written into its files as typed, and they cannot carry a "
      "control character ({} here). Type the name without it.",
      escape_for_terminal(name), what, *unwritable));
}

}  // namespace velmor::cli
