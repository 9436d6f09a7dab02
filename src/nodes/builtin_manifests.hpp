// The manifests of the built-in node types that are written out in full, built into the program
// from src/nodes/manifests/.
#pragma once

#include <span>
#include <string_view>

namespace velmor::nodes {

struct EmbeddedManifest {
  std::string_view type_id;
  std::string_view text;
};

// In type-id order.
std::span<const EmbeddedManifest> embedded_manifests();

// The embedded text for a type id; empty when the type has none.
std::string_view embedded_manifest(std::string_view type_id);

}  // namespace velmor::nodes
