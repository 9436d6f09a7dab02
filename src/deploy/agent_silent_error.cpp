#include "deploy/agent_silent_error.hpp"

#include <fmt/format.h>

namespace velmor {

Error agent_silent_error(std::string_view name, std::string_view address, const Error& cause) {
  const std::size_t colon = address.rfind(':');
  const std::string_view port =
      colon == std::string_view::npos ? address : address.substr(colon + 1);
  return hardware_error(fmt::format(
      "the agent for `{}` at {} did not answer: {}. Is `velmor agent` running there, and is port "
      "{} open in its firewall?",
      name, address, cause.text(), port));
}

}  // namespace velmor
