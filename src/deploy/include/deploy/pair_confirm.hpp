// The desk's half of pairing with a line PC's agent: prove to the agent that this desk holds the
// code it opened, check that the agent proves the same back, and only then keep the token it
// issued, pinned to the certificate it showed.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "deploy/pairing_result.hpp"

namespace velmor {

// Pairs the target `name` with the agent at `host` ("host:port", or "host" for the agent's usual
// port) using the code as typed (any case; "-", spaces and line ends are ignored). On success
// <home>/targets/<name>/agent.toml holds the agent's address, name, certificate and token
// (owner-only) and targets.toml names that folder; nothing is written unless the agent showed it
// knew the code too.
Result<PairingResult> pair_confirm(std::string_view name, std::string_view host,
                                   std::string_view code);

}  // namespace velmor
