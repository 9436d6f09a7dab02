// `describe`: everything a node type offers, from its manifest, as text to read or as the
// manifest's JSON object.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "manifest/describe_json.hpp"
#include "manifest/manifest.hpp"

namespace velmor::cli {

// The text form: head, inputs, params, ports (with the engine's status port) and checks.
std::string describe_text(const Manifest& manifest);

// `velmor describe <type> [--pipeline <path>] [--json]`.
Result<int> describe_command(std::vector<std::string> words);

}  // namespace velmor::cli
