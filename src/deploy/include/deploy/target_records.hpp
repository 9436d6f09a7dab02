// The desk's records of its targets: targets.toml names each target's folder, and a paired line
// PC's folder holds agent.toml with the agent's address, pinned certificate and token.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor {

// A machine paired with this desk, as its agent.toml records it.
struct TargetRecord {
  std::string name;         // the target name as the caller gave it
  std::string host;         // the agent's address, "host:port"
  std::string token;        // the bearer token the agent issued
  std::string certificate;  // "sha256:" and 64 hex digits
};

// targets.toml as a table; a missing or damaged file is an empty registry. Only a failure to find
// the home folder is an error.
Result<toml::Table> read_targets_registry();

// The table of <folder>/agent.toml; none when the file cannot be read, a failure ("reading {}")
// when it is not TOML.
Result<std::optional<toml::Table>> read_agent_toml(const std::filesystem::path& folder);

// The folder targets.toml records under `name`; none when the name is absent, its value is not
// text, or the file is missing or damaged. Only a failure to find the home folder is an error.
Result<std::optional<std::filesystem::path>> registered_target_folder(std::string_view name);

// The `host` text of <folder>/agent.toml; none when the file cannot be read or parsed, or has no
// text `host`.
std::optional<std::string> target_host(const std::filesystem::path& folder);

// The paired machine registered under `name`; none when the target is a folder inside this
// machine's own targets folder (the caller then works here); a failure for an unknown name, a
// folder elsewhere, or a pairing that lacks a key.
Result<std::optional<TargetRecord>> read_targets(std::string_view name);

// A `<target>` argument as typed: the paired machine it names, or none when it names a folder
// target (a deploy folder, or this computer).
Result<std::optional<TargetRecord>> resolve_target(std::string_view word);

}  // namespace velmor
