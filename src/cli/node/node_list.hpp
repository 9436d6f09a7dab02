// `velmor node ls` and `velmor node cases`: an inspection's own nodes with the state of their
// builds and where the chart uses them, and a node's truth cases, as text lines or JSON.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "node_host/truth_case.hpp"

namespace velmor::cli {

// Whether a node's `node.wasm` is the build of the source beside it.
enum class BuildState {
  NotBuilt,           // no readable node.wasm
  Built,              // no source to compare with, or the build names this source
  ChangedSinceBuilt,  // the build's `velmor-source` section is missing or names other source
};

// "not built", "built" or "changed since built".
std::string_view build_state_text(BuildState state);

// The state of a build (none when node.wasm could not be read) against the folder's source
// fingerprint (none when it has no `src` folder).
BuildState build_state_of(const std::optional<std::string>& wasm,
                          const std::optional<std::string>& fingerprint);

// The listing's entries for the inspection folder: one object per node folder, in folder order,
// then one per plug-in type the chart uses whose folder is not there. Fails only when a folder's
// source fingerprint cannot be computed.
Result<nlohmann::json> node_list_entries(const std::filesystem::path& inspection);

// The text form of the entries: `id`, a tab, `state`, a tab, `shown` and a line end each; an id
// that is not a string shows as "?", another field that is not a string as nothing.
std::string node_list_lines(const nlohmann::json& entries);

// `ls <pipeline> --checks`: the listing with each node's deploy check counts.
Result<int> node_list_with_checks(const std::string& pipeline, bool json);

// One truth case as `node cases` gives it: its name, its picture (relative to `pipeline_folder`
// when given and the picture lies inside it; null when the case names none), its note (or null),
// its `[settings]` as TOML lines, and whether it expects some answer to be absent.
nlohmann::json truth_case_json(const node_host::TruthCase& truth_case,
                               const std::optional<std::filesystem::path>& pipeline_folder);

}  // namespace velmor::cli
