// `velmor run <pipeline>`: one frame, or frame after frame with --follow.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/run/run_flags.hpp"

namespace velmor::cli {

// The words after `run` with `--frames` and `--publish` already taken out into `flags`. Gives the
// exit code of the answer (0 pass or warn, 1 fail, 2 none or untrusted) or a failure.
Result<int> run_command(std::vector<std::string> words, RunFlags flags);

}  // namespace velmor::cli
