// The desk's records of its targets: targets.toml names each target's folder, and a paired line
// PC's folder holds agent.toml with the agent's address, pinned certificate and token. Also the
// `--on <target>` option that runs a command on a paired machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor::cli {

// A machine paired with this desk, as its agent.toml records it.
struct TargetRecord {
  std::string name;         // the target name as the caller gave it
  std::string host;         // the agent's address, "host:port"
  std::string token;        // the bearer token the agent issued
  std::string certificate;  // "sha256:" and 64 hex digits
};

// The table of <folder>/agent.toml; none when the file cannot be read, a failure ("reading {}")
// when it is not TOML.
Result<std::optional<toml::Table>> read_agent_toml(const std::filesystem::path& folder);

// The paired machine registered under `name`; none when the target is a folder inside this
// machine's own targets folder (the caller then works here); a failure for an unknown name, a
// folder elsewhere, or a pairing that lacks a key.
Result<std::optional<TargetRecord>> read_targets(std::string_view name);

// A `<target>` argument as typed: the paired machine it names, or none when it names a folder
// target (a deploy folder, or this computer).
Result<std::optional<TargetRecord>> resolve_target(std::string_view word);

// The words with every `--on` and the word after it taken out, and the last such target; the
// usage error "--on needs a target name" when `--on` is the last word.
struct OnTarget {
  std::optional<std::string> target;
  std::vector<std::string> rest;
};
Result<OnTarget> split_on_target(std::vector<std::string> words);

// Runs `velmor comms` with the words on the paired machine's agent and relays its output; the
// agent's exit code. This build cannot reach agents yet, so it fails as Unavailable.
Result<int> comms_on_target(const TargetRecord& record, const std::vector<std::string>& words);

}  // namespace velmor::cli
