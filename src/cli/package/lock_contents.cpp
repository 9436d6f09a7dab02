#include "cli/package/lock_contents.hpp"

#include <algorithm>

#include "cli/package/lock_contents_inputs.hpp"
#include "node_host/plugin_nodes.hpp"

namespace velmor::cli {

Result<Lockfile> lockfile_contents(const std::filesystem::path& path) {
  VELMOR_TRY_ASSIGN(const LockInputs inputs, gather_lock_inputs(path));
  // The inspection's own nodes follow the engine's packages, those the pipeline uses.
  std::vector<Lockfile::Plugin> packages = engine_packages();
  VELMOR_TRY_ASSIGN(const std::vector<node_host::PluginEntry> entries,
                    node_host::plugin_entries_for_inspection(inputs.folder));
  for (const node_host::PluginEntry& entry : entries) {
    if (std::find(inputs.type_ids.begin(), inputs.type_ids.end(), entry.type_id) ==
        inputs.type_ids.end()) {
      continue;
    }
    packages.push_back(Lockfile::Plugin{entry.type_id, entry.version, entry.build});
  }
  auto facts = [&](std::string_view id) {
    auto found = inputs.facts.find(id);
    return found == inputs.facts.end() ? std::vector<std::pair<std::string, toml::Value>>()
                                       : found->second;
  };
  return lockfile_pins(inputs.canonical_text, "0.1.0", std::move(packages), inputs.references,
                       inputs.folder, facts);
}

}  // namespace velmor::cli
