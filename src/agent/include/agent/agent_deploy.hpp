// POST /deploy/push and GET /deploy/pull: a package taken in and handed to this program's `push`
// command as a child, which stages it into the line's slot that is not live; and the package of
// one slot's inspection sent back. Both work in the agent's work folder and leave nothing there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_answers.hpp"
#include "agent/agent_connection.hpp"
#include "net/http_stream.hpp"

namespace velmor {

// The answer to a push of `body` under the deployment name `name` (empty for none): 200 with
// {"exit","stderr","stdout"}, or 400 for an empty body.
RouteAnswer agent_push(std::string_view body, std::string_view name, const AgentContext& context);

// The same for a body of `length` bytes still to be read from `stream`, all of it by `until`: it
// is written out, checked and unpacked while it arrives, and always read whole before the answer.
// Fails, with nothing run, when the body does not arrive whole.
Result<RouteAnswer> agent_push_arriving(net::HttpStream& stream, std::uint64_t length,
                                        net::Clock::time_point until, std::string_view name,
                                        const AgentContext& context);

// The answer to a pull of `slot` (none: the live one): 200 with the package's bytes, or a status
// and the agent's error body.
RouteAnswer agent_pull_slot(const AgentContext& context, const std::optional<std::string>& slot);

}  // namespace velmor
