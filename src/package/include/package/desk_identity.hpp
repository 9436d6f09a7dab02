// This desk's signing identity: an Ed25519 key pair kept in the per-user folder as
// `desk-key.pk8` (owner-only), and the name lines know it by, kept in `desk.toml`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

inline constexpr std::string_view kDeskKeyFileName = "desk-key.pk8";
inline constexpr std::string_view kDeskFileName = "desk.toml";

struct Desk {
  std::string name;         // 1 to 64 of ASCII letters, digits, `_`, `-`, `.`
  std::string private_key;  // the bytes of desk-key.pk8
  std::string public_key;   // 64 lower-case hex digits
};

// A computer's name as pairing records it: character by character, ASCII letters in lower case,
// digits kept, and every other character (a multi-byte one included) one `_`.
std::string normalise_machine_name(std::string_view text);

// A text made fit to name a computer: trimmed, normalise_machine_name, and "m_" in front when the
// result is empty or does not begin with a letter.
std::string machine_name_form(std::string_view text);

// This computer's name made fit for a name: COMPUTERNAME, else HOSTNAME, else the system's host
// name, trimmed; ASCII letters in lower case, digits kept, every other character `_`, and "m_" in
// front when the result is empty or does not begin with a letter. "agent" when none gives text.
std::string this_machine_name();

// The `name` written in desk.toml, untrimmed; none when the file cannot be read as TOML, has no
// string `name`, or the name is empty or white space only.
std::optional<std::string> read_desk_name(const std::filesystem::path& path);

// The desk of the per-user folder `home`: made (key pair, then desk.toml with the name kept from
// an old desk.toml or this machine's name) when desk-key.pk8 is missing, then read and checked.
Result<Desk> load_or_create_desk(const std::filesystem::path& home);

}  // namespace velmor
