// Trusting a paired desk's signing key for the line this agent runs, so that the line takes the
// inspections that desk signs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// A desk's name: 1 to 64 bytes, each an ASCII letter, an ASCII digit, "-", "." or "_".
bool valid_desk_name(std::string_view name);

// The length of a desk's public key in hex digits.
inline constexpr std::size_t kDeskKeyLength = 64;

// A desk's public key: exactly 64 bytes, each a digit or a lower-case letter from a to f.
bool valid_desk_key(std::string_view key);

// Adds the desk `desk` with its public key to the trusted desks of the line in `line_folder`.
// None when no line runs on this agent, so there is nothing to trust it for; otherwise whether
// the desk was added (or its entry renamed), or why not.
std::optional<Status> trust_desk(const std::filesystem::path& line_folder, std::string_view desk,
                                 std::string_view desk_key);

}  // namespace velmor
