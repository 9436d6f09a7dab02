// The JSON forms of a build's outcome and of each compiler message, as `node build --json` and
// the node library commands print them.
#pragma once

#include <nlohmann/json.hpp>

#include "node_builder/build_outcome.hpp"

namespace velmor::node_builder {

// `column`, `file`, `label`, `level`, `line`, `message` and `rendered`; an absent place is null.
// The library a message came from is not written.
nlohmann::json build_message_json(const BuildDiagnostic& diagnostic);

// A toolchain problem: `built` false, empty `diagnostics`, `fix` and `problem`. A finished build:
// `built`, `bytes` (null unless built), `diagnostics`, and `cargo`, cargo's output when the build
// failed without a diagnostic, else null.
nlohmann::json build_outcome_json(const BuildOutcome& outcome);

}  // namespace velmor::node_builder
