// `velmor node ls`: each node folder with its manifest's identity, its build state and hash and
// where the chart uses it, then the types the chart uses whose folder is missing.
#include "cli/node/node_list.hpp"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/node/node_chart.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSourceSection = "velmor-source";

std::optional<std::string> read_optional(const fs::path& file) {
  Result<std::string> bytes = read_file(file);
  if (!bytes.ok()) return std::nullopt;
  return std::move(*bytes);
}

// The folder's path with every `\` written as `/`, as the command reached it.
std::string slashed_folder_text(const fs::path& folder) {
  std::string text = path_utf8(folder);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The entry of one node folder; `known_id` receives its type id when the manifest loaded.
Result<nlohmann::json> folder_entry(std::span<const EditablePipelineFile> chart,
                                    const fs::path& folder, std::optional<std::string>& known_id) {
  // A manifest that cannot be read as text loads as the empty text, and so shows its problem.
  Result<std::string> manifest_text = read_text_file(folder / "node.toml");
  Result<Manifest> manifest = manifest_load(manifest_text.ok() ? *manifest_text : std::string());
  const std::optional<std::string> wasm = read_optional(folder / "node.wasm");
  VELMOR_TRY_ASSIGN(const std::optional<std::string> fingerprint,
                    node_host::source_fingerprint(folder));

  nlohmann::json entry = nlohmann::json::object();
  entry["folder"] = slashed_folder_text(folder);
  entry["shown"] = node_host::node_dir_display(folder);
  entry["state"] = build_state_text(build_state_of(wasm, fingerprint));
  entry["build_hash"] = nullptr;
  if (wasm) {
    VELMOR_TRY_ASSIGN(std::string hash, node_host::build_hash(*wasm));
    entry["build_hash"] = std::move(hash);
  }
  if (manifest.ok()) {
    entry["id"] = manifest->type.id;
    entry["name"] = manifest->type.name;
    entry["version"] = manifest->type.version;
    entry["problem"] = nullptr;
    entry["used_by"] = users_json(node_users(chart, manifest->type.id));
    known_id = manifest->type.id;
  } else {
    std::string problem = on_one_line(manifest.error().text());
    entry["id"] = nullptr;
    entry["name"] = nullptr;
    entry["version"] = nullptr;
    entry["problem"] = std::move(problem);
    entry["used_by"] = nlohmann::json::array();
  }
  return entry;
}

// The entry of a type the chart uses whose folder is not there.
nlohmann::json missing_entry(const ChartOnlyType& type) {
  const std::size_t slash = type.id.find('/');
  return {
      {"folder", nullptr},
      {"shown", "nodes/" + (slash == std::string::npos ? type.id : type.id.substr(slash + 1))},
      {"id", type.id},
      {"name", nullptr},
      {"version", nullptr},
      {"problem", "the chart uses this node, and its folder is not here"},
      {"state", "missing"},
      {"build_hash", nullptr},
      {"used_by", users_json(type.users)},
  };
}

std::string string_or(const nlohmann::json& entry, const char* key, std::string_view otherwise) {
  const auto found = entry.find(key);
  if (found != entry.end() && found->is_string()) return found->get<std::string>();
  return std::string(otherwise);
}

}  // namespace

std::string_view build_state_text(BuildState state) {
  switch (state) {
    case BuildState::NotBuilt:
      return "not built";
    case BuildState::Built:
      return "built";
    case BuildState::ChangedSinceBuilt:
      return "changed since built";
  }
  return "not built";
}

BuildState build_state_of(const std::optional<std::string>& wasm,
                          const std::optional<std::string>& fingerprint) {
  if (!wasm) return BuildState::NotBuilt;
  if (!fingerprint) return BuildState::Built;
  const std::optional<std::string_view> built_from =
      node_host::wasm_custom_section(*wasm, kSourceSection);
  return built_from && *built_from == *fingerprint ? BuildState::Built
                                                   : BuildState::ChangedSinceBuilt;
}

Result<nlohmann::json> node_list_entries(const fs::path& inspection) {
  // The chart is read once for every node's uses.
  const std::vector<EditablePipelineFile> chart = pipeline_files(inspection);
  nlohmann::json entries = nlohmann::json::array();
  std::vector<std::string> known_ids;
  for (const fs::path& folder : node_host::list_node_dirs(inspection)) {
    std::optional<std::string> known_id;
    VELMOR_TRY_ASSIGN(nlohmann::json entry, folder_entry(chart, folder, known_id));
    entries.push_back(std::move(entry));
    if (known_id) known_ids.push_back(std::move(*known_id));
  }
  for (const ChartOnlyType& type : chart_only_types(chart, known_ids)) {
    entries.push_back(missing_entry(type));
  }
  return entries;
}

std::string node_list_lines(const nlohmann::json& entries) {
  std::string text;
  for (const nlohmann::json& entry : entries) {
    text += string_or(entry, "id", "?") + "\t" + string_or(entry, "state", "") + "\t" +
            string_or(entry, "shown", "") + "\n";
  }
  return text;
}

Result<int> node_list(const std::string& pipeline, bool json, bool with_checks) {
  if (with_checks) return node_list_with_checks(pipeline, json);
  VELMOR_TRY_ASSIGN(const fs::path inspection, pipeline_folder_arg(pipeline));
  VELMOR_TRY_ASSIGN(const nlohmann::json entries, node_list_entries(inspection));
  print_stdout(json ? json_text(entries) + "\n" : node_list_lines(entries));
  return 0;
}

}  // namespace velmor::cli
