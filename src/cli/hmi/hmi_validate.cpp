#include "cli/hmi/hmi_verbs.hpp"
#include "cli/shell/not_built.hpp"

namespace velmor::cli {

Result<int> hmi_validate(const std::string&, const std::optional<std::string>&, bool) {
  return pending::not_built("hmi validate");
}

}  // namespace velmor::cli
