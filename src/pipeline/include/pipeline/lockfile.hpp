// pipeline.lock: the fingerprint of everything an inspection runs with (its canonical pipeline
// text, the engine, the packages of node types and its own plug-in nodes, and every file a node
// names as an artefact), and the comparison of a stored lock with fresh pins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/build_info.hpp"  // kEngineVersion
#include "base/digest.hpp"
#include "base/result.hpp"
#include "package/package_artefacts.hpp"
#include "pipeline/pipeline_file.hpp"  // kPipelineFormatVersion
#include "toml/value.hpp"

namespace velmor {

inline constexpr std::string_view kLockFileName = "pipeline.lock";
inline constexpr std::uint32_t kLockVersion = 2;

struct Lockfile {
  struct Engine {
    std::string version;
  };
  // A package that provides node types, or one of the inspection's own plug-in nodes.
  struct Plugin {
    std::string name;
    std::string version;
    std::optional<std::string> hash;  // digest text of a plug-in node's node.wasm
  };
  // One file a node names as an artefact.
  struct Pinned {
    std::string node;
    std::string file;
    std::string hash;
    std::map<std::string, toml::Value> facts;  // what the node reported about itself
  };
  struct TargetProfile {
    std::string name;
  };

  std::uint32_t lock_version = kLockVersion;
  std::uint32_t format_version = kPipelineFormatVersion;
  std::string pipeline_hash;
  Engine engine;
  std::vector<Plugin> plugin;
  std::vector<Pinned> artefact;
  TargetProfile target_profile;
};

// One difference between a stored lock and fresh pins.
struct LockChange {
  std::string what;
  std::string was;
  std::string now;
};

// "{what}: {was} → {now}".
std::string lock_change_text(const LockChange& change);

// The engine's own packages of node types, in lock order, each at the engine's version.
std::vector<Lockfile::Plugin> engine_packages();

// The facts a node reports about itself, looked up by node id; an unknown id gives none.
using NodeFactsLookup =
    std::function<std::vector<std::pair<std::string, toml::Value>>(std::string_view node_id)>;

// Assembles a lock from what the caller gathered: the pipeline's canonical text (its digest is
// `pipeline_hash`), the engine's version text, the plug-in list (kept as given), the artefact
// references (each file hashed, a piece at a time) and the facts of their nodes.
Result<Lockfile> lockfile_pins(std::string_view canonical_pipeline_text,
                               std::string_view engine_version,
                               std::vector<Lockfile::Plugin> plugins,
                               const std::vector<ArtefactReference>& references,
                               const std::filesystem::path& folder, const NodeFactsLookup& facts);

// Reads a lock's TOML text into the record, without judging its version; the TOML reader's error
// (kind TomlRecord) on failure.
Result<Lockfile> lockfile_parse(std::string_view text);

// The lock's text in its fixed layout.
std::string lockfile_text(const Lockfile& lock);

// Reads a lock file; refuses any lock_version but the one this engine writes.
Result<Lockfile> lockfile_load(const std::filesystem::path& path);

// Writes the lock, through a temporary name renamed over the old file.
Status lockfile_write(const Lockfile& lock, const std::filesystem::path& path);

// What changed from the stored lock to the fresh one; empty when they agree.
std::vector<LockChange> lockfile_check(const Lockfile& stored, const Lockfile& fresh);

// "{what}: {from} → {to}"
std::string pin_change_text(std::string_view what, std::string_view from, std::string_view to);

}  // namespace velmor
