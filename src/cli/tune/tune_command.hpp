// `tune`: one setting of one node tried at several values on a copy of the document in memory,
// each value loaded and run once, with the verdict and one output printed per value.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

// The value a typed piece stands for in the document: a float when it reads as a double, a
// boolean for exactly `true` or `false`, else a string holding it.
toml::Item tune_value(std::string_view piece);

// The document text with the node's setting at `param_path` (keys split at `.`, under `params`)
// set to `value`. The first node of the id is changed; `params` is made when missing, no other
// table is.
Result<std::string> tune_document(std::string_view text, std::string_view node,
                                  std::string_view param_path, toml::Item value);

Result<int> tune_command(std::vector<std::string> words);

}  // namespace velmor::cli
