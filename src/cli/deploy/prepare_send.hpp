// What push and deploy do before anything is sent: the inspection's pins recorded in its lock,
// signed by this desk for deploy, and the deployment's name.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "cli/deploy/deploy_command.hpp"
#include "pipeline/lockfile.hpp"

namespace velmor::cli {

// The inspection about to be sent: its folder and the lock just written into it.
struct PreparedSend {
  std::filesystem::path folder;
  Lockfile lock;
};

// Writes the pipeline's current pins as its pipeline.lock. Deploy then signs the lock with this
// desk's key ("signed by the desk `{}`" on standard output); push warns on standard error when
// the folder's pipeline.sig was made for the pipeline as it was before.
Result<PreparedSend> prepare_send(const std::string& pipeline_argument, DeployMode mode);

// The name a deployment of `pipeline_argument` goes by when none is given: the inspection
// folder's name for a pipeline.toml, else the file's name without its extension, else the
// argument as typed.
std::string default_deploy_name(const std::string& pipeline_argument);

}  // namespace velmor::cli
