// What the lock of an inspection is computed from, gathered from its strict load.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "package/package_artefacts.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

struct LockInputs {
  std::string canonical_text;  // the pipeline's canonical form
  std::filesystem::path folder;
  std::vector<std::string> type_ids;  // the type of every node, in node order
  std::vector<ArtefactReference> references;
  // The facts each node of the pipeline reports, by node id.
  std::map<std::string, std::vector<std::pair<std::string, toml::Value>>, std::less<>> facts;
};

// Loads the pipeline strictly, lists and checks the files its nodes name, and makes the canonical
// text.
Result<LockInputs> gather_lock_inputs(const std::filesystem::path& pipeline);

}  // namespace velmor::cli
