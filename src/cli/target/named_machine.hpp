// A target named on the command line as a machine: a name registered in targets.toml is looked
// up as every target argument is, so any folder target reads as none; any other name must be a
// paired machine, and read_targets says why it is none.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "deploy/target_records.hpp"

namespace velmor::cli {

Result<std::optional<TargetRecord>> named_machine(const std::string& name);

}  // namespace velmor::cli
