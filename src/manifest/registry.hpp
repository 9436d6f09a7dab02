// The node type registry: for each type id, the type's validated manifest and the factory that
// makes its nodes. It guards the names authors find types by (ids and aliases) and looks types up
// by their id only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"
#include "manifest/manifest.hpp"

namespace velmor {

class Node;

// Makes one new node of a type, in its default, unconfigured state, each time it is called.
// Shared so that the code that calls it can keep it.
using NodeFactoryFn = std::function<std::unique_ptr<Node>()>;
using NodeFactory = std::shared_ptr<const NodeFactoryFn>;

// Type id to manifest, sorted by id in byte order; walking it walks the types in id order.
using ManifestRegistry = std::map<std::string, Manifest, std::less<>>;

struct NodeRegistry {
  std::unordered_map<std::string, NodeFactory> factories;
  ManifestRegistry manifests;
};

NodeRegistry registry_new();

// Adds a type; on failure the registry is unchanged and the factory is released.
Status registry_add_type(NodeRegistry& registry, NodeFactory factory,
                         std::string_view manifest_text);
// Adds a type whose manifest text is loaded already (by manifest_load), as registry_add_type adds
// one: for loading several texts at once and adding them in a fixed order.
Status registry_add_loaded(NodeRegistry& registry, NodeFactory factory, Manifest loaded);
// Adds a built-in type: its plain factory function and its embedded manifest text. A template
// only so that `Node` need be complete where it is called.
template <typename N = Node>
Status registry_add_builtin(NodeRegistry& registry, std::unique_ptr<N> (*factory)(),
                            std::string_view manifest_text) {
  return registry_add_type(registry, std::make_shared<const NodeFactoryFn>(factory), manifest_text);
}
// Loads a manifest text and inserts it under its id, refusing clashes of ids and aliases.
Status manifest_registry_add(ManifestRegistry& manifests, std::string_view manifest_text);
// The manifest registered under exactly this id; aliases are never resolved.
const Manifest* manifest_registry_get(const ManifestRegistry& manifests, std::string_view type_id);

// The factory for a type id, or the "unknown node type" error (with the built-in name when the id
// is a retired `velmor/` plug-in id of a type that is now built in).
Result<NodeFactory> registry_factory(const NodeRegistry& registry, std::string_view type_id);

// A new node of the type. A template only so that `Node` need be complete where it is called.
template <typename N = Node>
Result<std::unique_ptr<N>> registry_create_node(const NodeRegistry& registry,
                                                std::string_view type_id) {
  Result<NodeFactory> factory = registry_factory(registry, type_id);
  if (!factory.ok()) return std::move(factory).error();
  return (**factory)();
}

}  // namespace velmor
