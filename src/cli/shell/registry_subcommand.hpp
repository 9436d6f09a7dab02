// The registry verbs the registry commands share: `add`, `ls` and `rm` over one kind of short
// names in the per-user folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The verbs `add`, `ls` and `rm` that the target, dataset and camera commands hand over to, given
// the kind ("target", "dataset", "camera") and the words after it, the verb first. Gives exit code
// 0 or a failure.
Result<int> registry_subcommand(std::string_view kind, std::vector<std::string> words);

}  // namespace velmor::cli
