// The registry of built-in node types: every type with its factory and its embedded manifest, in
// registration order, and the picture decoder the core's checks open pictures with.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "graph/node.hpp"
#include "manifest/registry.hpp"

namespace velmor::nodes {

struct BuiltinType {
  std::string_view type_id;
  std::unique_ptr<Node> (*factory)();
  bool built;  // false: the node's body is not in this build; creating one says so
};

// The 39 built-in types in registration order.
std::span<const BuiltinType> builtin_types();

// The manifest text of a built-in type (its full manifest, or the type table of one whose body is
// not in this build).
std::string builtin_manifest_text(std::string_view type_id);

// Installs the picture decoder (once per process), then adds every built-in type in registration
// order, each by its `[type]` table; a type's whole manifest is loaded when first asked for (see
// ManifestRegistry). A failure means the program itself is broken (a manifest that does not load, a
// type id or alias claimed twice, as when registering twice on one registry); the first one is
// returned.
Status register_builtin_nodes(NodeRegistry& registry);

}  // namespace velmor::nodes
