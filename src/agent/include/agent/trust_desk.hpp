// Trusting a paired desk's signing key for the line this agent runs, so that the line takes the
// inspections that desk signs.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// Adds the desk `desk` with its public key to the trusted desks of the line in `line_folder`.
// None when no line runs on this agent, so there is nothing to trust it for; otherwise whether
// the desk was added (or its entry renamed), or why not.
std::optional<Status> trust_desk(const std::filesystem::path& line_folder, std::string_view desk,
                                 std::string_view desk_key);

}  // namespace velmor
