// `velmor camera tune --on <target>`: the tune runs on the line PC that holds the camera, through
// its agent, while the answer is kept in the inspection here on the desk.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "cli/target/on_target.hpp"
#include "cli/tune/tune_keep.hpp"
#include "cli/tune/tune_options.hpp"
#include "deploy/agent_client.hpp"

namespace velmor::cli {

// Sends the words (beginning with "camera") to the target's agent and gives its answer.
using VerbSender =
    std::function<Result<VerbAnswer>(const TargetRecord&, const std::vector<std::string>&)>;

// The words the line PC is sent for the words typed here (beginning with "tune"): `--keep` only
// for the link goal, no `--node`, and `--json` once at the end.
std::vector<std::string> line_pc_words(const std::vector<std::string>& words, const TuneArgs& args);

// The JSON documents of the line PC's standard output, one a line; other lines are dropped.
std::vector<nlohmann::json> line_pc_events(const std::string& out);

// Keeps the first result event's answer on the desk's target: its `keep` pairs (only the
// settings an inspection's camera source takes), else its exposure and gain.
Result<std::optional<KeepTarget>> keep_line_pc_answer(const std::vector<nlohmann::json>& events,
                                                      const std::optional<KeepTarget>& target,
                                                      const TuneArgs& args);

// The desk's rendering of the events, as JSON lines or as text.
std::string render_line_pc_events(const std::vector<nlohmann::json>& events, const TuneArgs& args,
                                  const std::optional<KeepTarget>& kept);

// The whole tune on the line PC, given the words after `camera` (from `tune` on, `--on` taken
// out) and the way to reach the agent. The standard error and exit code are the line PC's.
Result<VerbAnswer> tune_on_line(const TargetRecord& target, const std::vector<std::string>& words,
                                const VerbSender& send);

}  // namespace velmor::cli
