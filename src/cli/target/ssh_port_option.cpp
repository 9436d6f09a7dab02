/*
 * Turns the text given to `--port` into a 16-bit number, or into a usage error that quotes the
 * text.
 */
#include "cli/target/ssh_port_option.hpp"

#include <fmt/format.h>

#include <optional>

#include "base/number_text.hpp"
#include "cli/shell/usage_errors.hpp"

namespace velmor::cli {

Result<std::uint16_t> ssh_port_option(std::string_view value) {
  const std::optional<std::uint64_t> port = parse_unsigned_decimal(value, UINT16_MAX);
  if (!port) return usage_error(fmt::format("--port is the SSH port, a number, not '{}'", value));
  // Loses nothing, since the parse was given 65535 as its upper limit.
  return static_cast<std::uint16_t>(*port);
}

}  // namespace velmor::cli
