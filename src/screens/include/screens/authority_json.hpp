// A node's grant of a parameter to the floor as a JSON object, with the keys a pipeline file writes
// it with.
#pragma once

#include <nlohmann/json.hpp>

#include "pipeline/authority.hpp"

namespace velmor::screens {

// `operator`, and `min`, `max` and `reason` when the grant sets them (a non-finite bound as null).
nlohmann::json authority_json(const AuthorityDecl& decl);

}  // namespace velmor::screens
