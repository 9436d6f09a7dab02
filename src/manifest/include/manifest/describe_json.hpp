// The JSON object `describe --json` prints for a node type: its manifest, with the port the engine
// adds to every node.
#pragma once

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "manifest/manifest.hpp"

namespace velmor {

// The manifest's JSON object with the engine's own `status` port under `engine_port`.
Result<nlohmann::json> manifest_json_with_status(const Manifest& manifest);

}  // namespace velmor
