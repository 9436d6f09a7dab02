// `velmor gym toolchain [--install] [--json]`: whether the training environment is ready, with
// the plan to build it when it is not, and with `--install` its building.
#pragma once

#include "base/result.hpp"
#include "platform/toolchain.hpp"

namespace velmor::gym {

// The command with the uv installer `installer`: exit code 0 when the environment is ready, 69
// when it is not; or the error of an install that could not go on.
Result<int> run_gym_toolchain(bool install, bool json, const platform::UvInstaller& installer);

}  // namespace velmor::gym
