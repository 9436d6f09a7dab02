// The failure of an agent that did not answer: nothing came back over the connection, or what
// came was not an answer. It is a Hardware failure, so the command exits with code 7.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace velmor {

// "the agent for `{name}` at {address} did not answer: {why}. Is `velmor agent` running there,
// and is port {port} open in its firewall?", where `why` is the whole chain of `cause` and the
// port is what follows the address's last ":" (the whole address when it has none).
Error agent_silent_error(std::string_view name, std::string_view address, const Error& cause);

}  // namespace velmor
