// The report printed once a target is paired.
#pragma once

#include <string_view>

#include "deploy/pairing_result.hpp"

namespace velmor::cli {

// One line on standard output, the target, the agent's address and its name separated by tabs;
// and on standard error a hint to `velmor target trust` when the agent did not take this desk's
// key.
void print_target_paired(std::string_view target, const PairingResult& paired);

}  // namespace velmor::cli
