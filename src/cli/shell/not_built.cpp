#include "cli/shell/not_built.hpp"

namespace velmor::cli::pending {

Error not_built(std::string_view command) {
  return unavailable_error("`velmor " + std::string(command) + "` is not in this build yet.");
}

Result<int> describe_bundle(std::vector<std::string>) {
  return not_built("describe --bundle");
}

}  // namespace velmor::cli::pending
