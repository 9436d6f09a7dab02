// Camera verbs with `--on <target>`: the verb runs on a paired line PC through its agent, and the
// verbs that bring a picture home (grab, trigger, save) write it on this computer, relative to the
// folder the verb runs in. Typed commands and the editor's verb runner both come through here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/result.hpp"
#include "deploy/agent_client.hpp"
#include "deploy/target_records.hpp"

namespace velmor::cli {

// Runs the camera verb (the words after `camera`, the verb first, `--on` already taken out) on the
// target's agent. `save` takes the picture with `trigger --json --full` and saves it under
// <base>/<dir>; `tune` is the tune on the line PC; `grab` and `trigger` without `--json` write the
// agent's PNG to <base>/<-o path or out/<verb>.png>; every other verb comes back as the agent
// answered it. An agent answer whose exit code is not 0 is handed back unchanged.
Result<VerbAnswer> camera_verb_on_target(const TargetRecord& target,
                                         const std::vector<std::string>& words,
                                         const std::filesystem::path& base);

// The typed command's road: runs the verb in the current folder and prints the answer's outputs
// unchanged; the exit code is the answer's when it lies in 0 to 255, else 3.
Result<int> target_picture_print(const TargetRecord& target, const std::vector<std::string>& words);

// The answer of a verb run in `folder` (its whole argument list, the verb first) when it is a
// `camera` verb whose `--on` names a paired machine; none for everything else, which then runs as
// a child here (a target that is this computer, an unknown name, a malformed `--on`).
std::optional<VerbAnswer> run_verb_through_agent(const std::vector<std::string>& argv,
                                                 const std::filesystem::path& folder);

// A failure as the answer of a verb: the exit code the command line gives its kind, nothing on
// standard output, and "error: " with the failure's whole chain on standard error.
VerbAnswer error_as_answer(const Error& failure);

// Hands run_verb_through_agent to the editor's verb runner; called once where the program starts.
void install_camera_verbs_through_agents();

}  // namespace velmor::cli
