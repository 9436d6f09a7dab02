// `velmor assist --check` and `velmor assist --setup login`.
#pragma once

#include <optional>

#include "base/result.hpp"
#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

// Prints the status of the named assistant, or of both; exit 0.
Result<int> assist_check(std::optional<AssistBackend> backend, bool json);

// Runs the assistant's own sign-in and relays what it prints.
Result<int> assist_setup_login(AssistBackend backend, bool print_command, bool json);

}  // namespace velmor::cli
