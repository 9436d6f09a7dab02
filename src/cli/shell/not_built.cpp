#include "cli/shell/not_built.hpp"

namespace velmor::cli::pending {

Error not_built(std::string_view command) {
  return unavailable_error("`velmor " + std::string(command) + "` is not in this build yet.");
}

}  // namespace velmor::cli::pending
