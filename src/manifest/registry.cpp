#include "manifest/registry.hpp"

#include <algorithm>
#include <vector>

#include "manifest/manifest_load.hpp"

namespace velmor {
namespace {

bool claims_alias(const Manifest& m, std::string_view alias) {
  return std::find(m.type.aliases.begin(), m.type.aliases.end(), alias) != m.type.aliases.end();
}

// The registry's rules for a loaded manifest, then the insertion under its id.
Status insert_manifest(ManifestRegistry& manifests, Manifest m) {
  const std::string& id = m.type.id;
  if (auto present = manifests.find(id); present != manifests.end()) {
    return Error("two manifests claim the type id '" + id + "' (from plugins '" +
                 present->second.type.plugin + "' and '" + m.type.plugin + "')");
  }
  for (const std::string& alias : m.type.aliases) {
    if (auto shadowed = manifests.find(alias); shadowed != manifests.end()) {
      return Error("manifest '" + id + "' claims the alias '" + alias +
                   "', which is the type id of '" + shadowed->first + "' (plugin '" +
                   shadowed->second.type.plugin +
                   "'). An alias that shadows a type id makes typing that id find the wrong "
                   "tool.");
    }
    for (const auto& [other_id, other] : manifests) {
      if (claims_alias(other, alias)) {
        return Error("manifests '" + other_id + "' and '" + id + "' both claim the alias '" +
                     alias +
                     "'. An alias names one tool; where a benchmark node genuinely decomposes "
                     "into several of ours, put it on the one an author should reach for "
                     "first.");
      }
    }
  }
  for (const auto& [other_id, other] : manifests) {
    if (claims_alias(other, id)) {
      return Error("manifest '" + id + "' has the type id '" + id + "', which '" + other_id +
                   "' already claims as an alias.");
    }
  }
  std::string key = id;
  manifests.emplace(std::move(key), std::move(m));
  return ok();
}

}  // namespace

NodeRegistry registry_new() {
  return NodeRegistry{};
}

// Loading is pure, so the text is loaded once and the manifest handed to the registry's rules;
// the outcome is the same as loading it again for the manifest table.
Status registry_add_type(NodeRegistry& registry, NodeFactory factory,
                         std::string_view manifest_text) {
  VELMOR_TRY_ASSIGN(Manifest loaded, manifest_load(manifest_text));
  return registry_add_loaded(registry, std::move(factory), std::move(loaded));
}

Status registry_add_loaded(NodeRegistry& registry, NodeFactory factory, Manifest loaded) {
  std::string id = loaded.type.id;
  VELMOR_CHECK(insert_manifest(registry.manifests, std::move(loaded)));
  registry.factories[std::move(id)] = std::move(factory);
  return ok();
}

Status manifest_registry_add(ManifestRegistry& manifests, std::string_view manifest_text) {
  VELMOR_TRY_ASSIGN(Manifest loaded, manifest_load(manifest_text));
  return insert_manifest(manifests, std::move(loaded));
}

const Manifest* manifest_registry_get(const ManifestRegistry& manifests, std::string_view type_id) {
  auto found = manifests.find(type_id);
  return found == manifests.end() ? nullptr : &found->second;
}

Result<NodeFactory> registry_factory(const NodeRegistry& registry, std::string_view type_id) {
  const std::string id(type_id);
  if (auto found = registry.factories.find(id); found != registry.factories.end()) {
    return found->second;
  }
  constexpr std::string_view retired = "velmor/";
  if (type_id.size() >= retired.size() && type_id.starts_with(retired)) {
    const std::string rest(type_id.substr(retired.size()));
    if (registry.factories.count(rest) != 0) {
      return Error("unknown node type '" + id + "': it is built in now, as '" + rest +
                   "'. Change the node's `type` to \"" + rest + "\"");
    }
  }
  std::vector<std::string> known;
  known.reserve(registry.factories.size());
  for (const auto& entry : registry.factories) known.push_back(entry.first);
  std::sort(known.begin(), known.end());
  std::string list;
  for (const std::string& k : known) {
    if (!list.empty()) list += ", ";
    list += k;
  }
  return Error("unknown node type '" + id + "'. Known types: " + list);
}

}  // namespace velmor
