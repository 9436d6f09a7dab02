#include "cli/inspect/check_resolvers.hpp"

namespace velmor::cli {

Value LastRunResolver::lookup(std::string_view name) const {
  for (const auto& [input, value] : named_) {
    if (input == name) return value;
  }
  return last_run_value(run_, node_, name);
}

}  // namespace velmor::cli
