// The few lines a line engineer reads after scoring a run: a summary, a short table for the task
// and the captures without an answer, all read from the scoring document (fresh or kept).
#pragma once

#include <ostream>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmor::gym {

// Writes the report of `document` (as eval.json holds it) for a project of `task` ("classify",
// "segment", "detect" or "anomaly") to `out`. A member that is missing or of another type gives
// its fallback text; nothing fails.
void print_eval_report(std::string_view task, const nlohmann::json& document, std::ostream& out);

}  // namespace velmor::gym
