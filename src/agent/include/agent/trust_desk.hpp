// The desks a line trusts: `trusted-desks.toml` in a folder target, the names and public keys of
// the desks whose signed slots may go live there, and the changes made to it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor {

// A desk's name: 1 to 64 bytes, each an ASCII letter, an ASCII digit, "-", "." or "_".
bool valid_desk_name(std::string_view name);

// The length of a desk's public key in hex digits.
inline constexpr std::size_t kDeskKeyLength = 64;

// A desk's public key: exactly 64 bytes, each a digit or a lower-case letter from a to f.
bool valid_desk_key(std::string_view key);

// The list's file in a folder target.
inline constexpr std::string_view kTrustedDesksFile = "trusted-desks.toml";

struct TrustedDesk {
  std::string name;
  std::string key;    // 64 lower-case hex digits
  std::string added;  // "YYYY-MM-DD", UTC; empty when the file gives none
};

// The list in the folder's file, in file order.
Result<std::vector<TrustedDesk>> read_trusted_desks(const std::filesystem::path& folder);
// None when the folder has no list at all; else read_trusted_desks.
Result<std::optional<std::vector<TrustedDesk>>> load_trust_list(
    const std::filesystem::path& folder);
// Adds the desk to the folder's list, or renames the entry with the same key; whether the list
// changed. The name and the key are checked before anything is made.
Result<bool> trust_desk(const std::filesystem::path& folder, std::string_view name,
                        std::string_view key);
// Removes the desks that `desk` names (a name, or a key prefix of 8 to 64 lower-case hex
// digits); how many were removed.
Result<std::size_t> forget_desk(const std::filesystem::path& folder, std::string_view desk);

// Writes the folder's list with no desk on it, so every switch-over is refused until a desk is
// trusted; a list already there is kept. The name is claimed in one step, so a desk trusted
// meanwhile by another process (`velmor target trust` on this computer) is never written over.
// True when the empty list was written.
Result<bool> start_trust_list(const std::filesystem::path& folder);

// Adds the pairing desk to the trusted desks of the line in `line_folder`. None when no line runs
// on this agent, so there is nothing to trust it for; otherwise whether the desk was added (or
// its entry renamed), or why not.
std::optional<Status> trust_pairing_desk(const std::filesystem::path& line_folder,
                                         std::string_view desk, std::string_view desk_key);

}  // namespace velmor
