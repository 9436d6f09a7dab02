#include "cli/node/node_chart.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_helpers.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/usage_errors.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/truth_case.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "package/paths.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The `[[node]]` tables of a pipeline file as plain values.
toml::Array chart_nodes(const toml::Document& document) {
  toml::Value root = document.view();
  toml::Value* nodes = root.as_table().find("node");
  if (nodes == nullptr || !nodes->is_array()) return {};
  return std::move(nodes->as_array());
}

// The pipeline file at `path`, when it is one.
std::optional<EditablePipelineFile> read_pipeline_file(const fs::path& path) {
  Result<std::string> text = read_text_file(path, toml::kMaxDocumentBytes);
  if (!text.ok()) return std::nullopt;
  Result<toml::Document> document = toml::Document::parse(*text);
  // Only `[[node]]` blocks make a chart: an inline `node = [...]` array does not.
  if (!document.ok() || document->array_entries({"node"}).empty()) return std::nullopt;
  return EditablePipelineFile{path, std::move(*document)};
}

}  // namespace

Result<fs::path> pipeline_folder_arg(const std::string& argument) {
  VELMOR_TRY_ASSIGN(const fs::path pipeline, pipeline_arg(argument));
  std::error_code error;
  if (!os::is_regular_file(pipeline, error))
    return usage_error(argument + " is not a pipeline: there is no such file");
  return pipeline_folder(pipeline);
}

Result<std::string> node_type_id(const fs::path& node_folder) {
  Result<std::string> text = read_text_file(node_folder / utf8_path(kNodeManifestFile));
  if (!text.ok()) return node_host::without_context(text.error());
  Result<Manifest> manifest = manifest_load(*text);
  if (!manifest.ok()) {
    return std::move(manifest.error())
        .context(node_host::node_dir_display(node_folder) + "/" + std::string(kNodeManifestFile) +
                 " does not read, so its id is not known");
  }
  return std::move(manifest->type.id);
}

std::vector<EditablePipelineFile> pipeline_files(const fs::path& folder) {
  std::vector<EditablePipelineFile> files;
  std::error_code error;
  os::FolderIterator entries(folder, error);
  if (error) return files;
  for (; entries != os::FolderIterator(); entries.increment(error)) {
    if (error) break;
    const fs::path& path = entries->path();
    std::error_code kind_error;
    if (!entries->is_regular_file(kind_error) || path.extension() != ".toml") continue;
    if (std::optional<EditablePipelineFile> file = read_pipeline_file(path))
      files.push_back(std::move(*file));
  }
  std::sort(
      files.begin(), files.end(),
      [](const EditablePipelineFile& a, const EditablePipelineFile& b) { return a.path < b.path; });
  return files;
}

std::vector<NodeUsers> node_users(std::span<const EditablePipelineFile> files,
                                  std::string_view type_id) {
  std::vector<NodeUsers> users;
  for (const EditablePipelineFile& file : files) {
    std::vector<std::string> ids = node_ids_of_type(chart_nodes(file.document), type_id);
    if (!ids.empty()) users.push_back({file_name_text(file.path), std::move(ids)});
  }
  return users;
}

std::vector<NodeUsers> node_users(const fs::path& folder, std::string_view type_id) {
  return node_users(pipeline_files(folder), type_id);
}

std::vector<ChartOnlyType> chart_only_types(const fs::path& folder,
                                            std::span<const std::string> known_ids) {
  return chart_only_types(pipeline_files(folder), known_ids);
}

std::vector<ChartOnlyType> chart_only_types(std::span<const EditablePipelineFile> files,
                                            std::span<const std::string> known_ids) {
  std::set<std::string, std::less<>> taken;
  for (const EditablePipelineFile& file : files) {
    for (const toml::Value& node : chart_nodes(file.document)) {
      if (!node.is_table()) continue;
      std::optional<std::string> type = node.as_table().find_text("type");
      // A "/" marks a plug-in type; the built-in types have none.
      if (!type || type->find('/') == std::string::npos) continue;
      if (std::find(known_ids.begin(), known_ids.end(), *type) != known_ids.end()) continue;
      taken.insert(std::move(*type));
    }
  }
  std::vector<ChartOnlyType> types;
  for (const std::string& id : taken) types.push_back({id, node_users(files, id)});
  return types;
}

std::string file_name_text(const fs::path& path) {
  // The last part that names something: separators at the end and "." parts do not count.
  fs::path last;
  for (const fs::path& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last.empty() || last == ".." || last.has_root_directory() || last.has_root_name()) return {};
  return utf8_lossy(path_utf8(last));
}

nlohmann::json users_json(std::span<const NodeUsers> users) {
  nlohmann::json list = nlohmann::json::array();
  for (const NodeUsers& entry : users)
    list.push_back({{"file", entry.file}, {"nodes", entry.nodes}});
  return list;
}

}  // namespace velmor::cli
