/*
 * Lets the registry decide which lookup a name gets; a registry that cannot be read ends the call
 * with its error.
 */
#include "cli/target/named_machine.hpp"

#include "toml/value.hpp"

namespace velmor::cli {

Result<std::optional<TargetRecord>> named_machine(const std::string& name) {
  VELMOR_TRY_ASSIGN(const toml::Table registry, read_targets_registry());
  if (registry.find(name) != nullptr) return resolve_target(name);
  return read_targets(name);
}

}  // namespace velmor::cli
