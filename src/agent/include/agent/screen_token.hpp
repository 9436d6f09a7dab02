// The line screen's token: drawn anew by `velmor agent hmi-url`, kept only as its digest in
// hmi.toml in the agent's folder, and checked afresh against that file for every request, so that
// issuing a new token withdraws the old one at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// The screen token's file in the agent's folder.
inline constexpr std::string_view kScreenTokenFile = "hmi.toml";

// Draws a new screen token and writes its digest, with the time it was issued, to hmi.toml in
// `folder` (readable by its owner alone), replacing the file. Gives the token's text.
Result<std::string> issue_screen_token(const std::filesystem::path& folder);

// Whether the digest of `token` is the one hmi.toml in `folder` holds. A file that is missing,
// cannot be read, does not parse or holds no `token` text knows no token.
bool screen_token_known(const std::filesystem::path& folder, std::string_view token);

}  // namespace velmor
