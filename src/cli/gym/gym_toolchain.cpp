// `velmor gym toolchain [--install] [--json]` with the uv installer this build trusts.
#include "cli/gym/gym_forms.hpp"
#include "gym/trainer/toolchain_command.hpp"
#include "platform/toolchain.hpp"

namespace velmor::cli {

Result<int> gym_toolchain(bool install, bool json) {
  return gym::run_gym_toolchain(install, json, platform::default_uv_installer());
}

}  // namespace velmor::cli
