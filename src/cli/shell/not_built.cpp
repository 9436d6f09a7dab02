#include "cli/shell/not_built.hpp"

namespace velmor::cli::pending {

Error not_built(std::string_view command) {
  return unavailable_error("`velmor " + std::string(command) + "` is not in this build yet.");
}

Result<int> stop_start_command(std::vector<std::string>, std::string_view verb) {
  return not_built(verb);
}

Result<int> describe_bundle(std::vector<std::string>) {
  return not_built("describe --bundle");
}

}  // namespace velmor::cli::pending
