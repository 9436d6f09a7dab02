// Which paired machine a request to the agent comes from: its bearer token, hashed and looked up
// among the hashes paired.toml keeps.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "net/http_request.hpp"

namespace velmor {

// The name of the paired machine whose token the request carries after exactly "Bearer " (white
// space around the token trimmed); none without such a header or for a token no machine has;
// the failure of reading paired.toml. Machines are tried in name order, each hash compared in
// constant time, and an entry whose `token` is not a text never matches.
Result<std::optional<std::string>> agent_check_token(const net::HttpRequest& request);

}  // namespace velmor
