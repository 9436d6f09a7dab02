// The two node types that talk to the line, `trigger` and `send_results`, with their manifests.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "manifest/registry.hpp"

namespace velmor::nodes {

// The manifest texts the two types are registered with.
std::string_view trigger_manifest_text();
std::string_view send_results_manifest_text();

// Registers `trigger`, then `send_results`, each with its manifest and a factory of new,
// unconfigured nodes. A failure means a manifest of this program does not load.
Status comms_node_manifests(NodeRegistry& registry);

}  // namespace velmor::nodes
