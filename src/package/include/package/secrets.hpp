// This machine's secrets file: passwords and tokens that never live in an inspection's folder. A
// TOML document whose top-level keys are secret names and whose values are texts. The program
// never writes it; every message tells the user which line to add.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// Where the secrets file is, first match wins: $VELMOR_SECRETS as is; $VELMOR_HOME/secrets.toml;
// $USERPROFILE or else $HOME joined with .velmor/secrets.toml; none. A variable that is set but
// empty counts as set.
std::optional<std::filesystem::path> secrets_file_path();

// The text of the secret `name` in the file at `path` (none: this machine has no home folder).
// The file is read and parsed afresh on every call. A failure's root is the sentence for the user;
// it never contains any secret's value.
Result<std::string> read_secret(const std::optional<std::filesystem::path>& path,
                                std::string_view name);

}  // namespace velmor
