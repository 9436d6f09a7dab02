// The `--on <target>` option that runs a command on a paired machine instead of this one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "deploy/target_records.hpp"

namespace velmor::cli {

// The words with every `--on` and the word after it taken out, and the last such target; the
// usage error "--on needs a target name" when `--on` is the last word.
struct OnTarget {
  std::optional<std::string> target;
  std::vector<std::string> rest;
};
Result<OnTarget> split_on_target(std::vector<std::string> words);

// Runs `velmor comms` with the words on the paired machine's agent and relays its standard output
// and standard error as they came; the verb's exit code when it is 0 to 255, else 3.
Result<int> comms_on_target(const TargetRecord& record, const std::vector<std::string>& words);

}  // namespace velmor::cli
