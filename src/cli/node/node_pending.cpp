// The forms of `velmor node` this build does not have yet: each answers that its command is not
// in this build (exit 69). A form that is built removes its stand-in here.
#include "cli/node/node_forms.hpp"
#include "cli/shell/not_built.hpp"

namespace velmor::cli {

Result<int> node_lib_command(const std::vector<std::string>&, bool) {
  return pending::not_built("node lib");
}

}  // namespace velmor::cli
