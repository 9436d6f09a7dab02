#include "cli/shell/not_built.hpp"

namespace velmor::cli::pending {

Error not_built(std::string_view command) {
  return unavailable_error("`velmor " + std::string(command) + "` is not in this build yet.");
}

Result<int> deploy_command(std::vector<std::string>, DeployMode mode) {
  switch (mode) {
    case DeployMode::Push:
      return not_built("push");
    case DeployMode::Activate:
      return not_built("activate");
    case DeployMode::Deploy:
      return not_built("deploy");
  }
  return not_built("deploy");
}

Result<int> stop_start_command(std::vector<std::string>, std::string_view verb) {
  return not_built(verb);
}

Result<int> describe_bundle(std::vector<std::string>) {
  return not_built("describe --bundle");
}

}  // namespace velmor::cli::pending
