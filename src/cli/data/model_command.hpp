// `velmor model`: the digest a lock pins a model file by, what a network model says about
// itself, and cutting a pattern model out of the picture a node produced.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "graph/node.hpp"

namespace velmor::cli {

// One "{name}\t{value}\n" line per fact: a string as it is, an array as its strings joined with
// ", ", anything else in its TOML form.
std::string model_facts_text(const std::vector<NodeFact>& facts);

Result<int> model_command(std::vector<std::string> words);

}  // namespace velmor::cli
