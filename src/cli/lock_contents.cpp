#include "cli/lock_contents.hpp"

#include "cli/lock_contents_inputs.hpp"

namespace velmor::cli {

Result<Lockfile> lockfile_contents(const std::filesystem::path& path) {
  VELMOR_TRY_ASSIGN(const LockInputs inputs, gather_lock_inputs(path));
  // Plug-in nodes would follow the engine's own packages; this build runs none.
  std::vector<Lockfile::Plugin> packages = engine_packages();
  auto facts = [&](std::string_view id) {
    auto found = inputs.facts.find(id);
    return found == inputs.facts.end() ? std::vector<std::pair<std::string, toml::Value>>()
                                       : found->second;
  };
  return lockfile_pins(inputs.canonical_text, "0.1.0", std::move(packages), inputs.references,
                       inputs.folder, facts);
}

}  // namespace velmor::cli
