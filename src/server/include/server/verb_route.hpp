// POST /api/verb: a command line of this program run as a child, answered with its exit code and
// outputs. Verbs that cannot answer and end here are refused, as are those that sign in to other
// machines while the server is reachable from the network; edit verbs run one at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "server/serve_state.hpp"
#include "server/verb_children.hpp"
#include "server/verb_services.hpp"

namespace velmor::server {

// The longest budget a request may ask for, in milliseconds (30 minutes).
inline constexpr std::int64_t kMaxBudgetMs = 1'800'000;

// The child's budget a request body asks for: its "budget_ms", a non-negative whole number,
// capped at kMaxBudgetMs, plus the grace; none for any other value or none at all.
ChildBudget budget_of(const nlohmann::json& body);

// Why a verb cannot run over a one-shot endpoint, or none when it may.
std::optional<std::string> refuse_unending_verb(std::span<const std::string> argv);

// Why a verb may not run on a server reachable from the network, or none.
std::optional<std::string> refuse_from_network(std::span<const std::string> argv, bool loopback);

// Whether `verb` changes an inspection, so that runs of it are serialised by the edit lock.
bool is_edit_verb(std::string_view verb);

// Handles the body of one POST /api/verb: the answer text (a JSON object), or the failure whose
// text is the message of a status-400 answer.
Result<std::string> serve_run_verb(std::string_view body, const ServeState& state,
                                   const VerbRouteServices& services);

}  // namespace velmor::server
