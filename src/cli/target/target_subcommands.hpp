// The subcommands of `velmor target` that it answers itself, each given the words after its own
// word (`target_rm` the words from `rm` on, as the registry takes them).
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// Every registered target, a line each (name, folder and, for a machine, its agent's address),
// or one JSON array with `--json`.
Result<int> target_ls(const std::vector<std::string>& words);

// Removes the registry entry and, once it is gone, the machine's agent.toml in its folder.
Result<int> target_rm(std::vector<std::string> words);

// Makes a folder target for this computer in the per-user folder that trusts this desk.
Result<int> target_here(const std::vector<std::string>& words);

// The address of a machine's line screen, as its agent gives it, with the machine's address.
Result<int> target_screen(const std::vector<std::string>& words);

// Brings the inspection a target runs (or holds in a slot) back into a new folder here.
Result<int> target_pull(const std::vector<std::string>& words);

}  // namespace velmor::cli
