#include "cli/target/target_paired.hpp"

#include <fmt/format.h>

#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

void print_target_paired(std::string_view target, const PairingResult& paired) {
  print_stdout(fmt::format("{}\t{}\t{}\n", target, paired.address, paired.agent));
  if (paired.trusted) return;
  print_stderr(
      fmt::format("the agent on `{}` did not take this desk's key, so its line does not ask for "
                  "signed slots from it yet. Once that agent is this version: velmor target "
                  "trust {}\n",
                  paired.agent, target));
}

}  // namespace velmor::cli
