// The two roads of push and deploy: into a folder target on this computer, where every step runs
// here, or to a machine, whose agent is sent a package and runs the push and the switch-over on
// its own line folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "cli/deploy/deploy_command.hpp"
#include "deploy/target_records.hpp"

namespace velmor::cli {

// Stages the inspection into the idle slot of the folder target, records it in the slot's
// deployed.toml under `name` (the `--name` text as typed, or none for the default name), and for
// deploy switches over to it.
Result<int> send_to_folder(const std::filesystem::path& target,
                           const std::string& pipeline_argument,
                           const std::optional<std::string>& name, DeployMode mode);

// Sends the inspection to the machine's agent, which pushes it into its line's idle slot, and for
// deploy has the agent activate that slot once the push succeeded; relays every answer.
Result<int> send_to_machine(const TargetRecord& machine, const std::string& pipeline_argument,
                            DeployMode mode);

}  // namespace velmor::cli
