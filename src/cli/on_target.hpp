// `--on <target>`: the words that send a command to a paired line PC's agent.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The target and the other words in order. Every `--on` takes the word after it, a later one
// replacing an earlier one; `--on` as the last word is the usage error "--on needs a target name".
Result<std::pair<std::optional<std::string>, std::vector<std::string>>> split_on_target(
    std::vector<std::string> words);

}  // namespace velmor::cli
