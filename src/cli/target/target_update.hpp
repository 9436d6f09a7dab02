// `velmor target update <target>`: replaces the agent of a paired line PC with this computer's
// build (or the file given with `--binary`) over SSH, and puts the old one back when the new one
// does not answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

struct UpdateOptions {
  std::string target;
  std::optional<std::string> user;
  std::optional<std::uint16_t> ssh_port;
  std::uint64_t wait_seconds = 60;
  bool json = false;
  std::optional<std::filesystem::path> build_file;
  bool password_from_stdin = false;
};

// The words after `update`, or the usage error they call for.
Result<UpdateOptions> read_update_options(const std::vector<std::string>& words);

// Who signs in, and at which port: the options, else what the target's records hold, else the
// account of this computer's session and port 22.
struct UpdateSignIn {
  std::string user;
  std::uint16_t ssh_port = 22;
};
Result<UpdateSignIn> update_sign_in(const UpdateOptions& options);

// `words` are the arguments after `update`.
Result<int> target_update(const std::vector<std::string>& words);

}  // namespace velmor::cli
