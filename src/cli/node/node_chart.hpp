// Where an inspection's chart uses plug-in node types: the inspection folder a pipeline argument
// names, the type id a node folder declares, the pipeline files beside the pipeline (the working
// copy's drafts among them), the nodes of one type in each file, and the plug-in types the chart
// names that no node folder provides. `node ls`, `node rm`, `node rename` and `node import` share
// these lookups.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

// A TOML file directly inside the inspection folder whose root holds `[[node]]` blocks, kept as
// its editable document so that an edit writes it back with its comments and layout.
struct EditablePipelineFile {
  std::filesystem::path path;
  toml::Document document;
};

// The nodes of one type in one pipeline file: the file's name and the nodes' ids in the order of
// the file's `[[node]]` blocks.
struct NodeUsers {
  std::string file;
  std::vector<std::string> nodes;

  bool operator==(const NodeUsers&) const = default;
};

// A plug-in type the chart uses whose node folder is not there, with where it is used.
struct ChartOnlyType {
  std::string id;
  std::vector<NodeUsers> users;

  bool operator==(const ChartOnlyType&) const = default;
};

// The inspection folder a pipeline argument names. The argument is resolved as every pipeline
// argument is (its refusals pass through); a resolved path that is not an existing file is the
// usage error "{argument} is not a pipeline: there is no such file".
Result<std::filesystem::path> pipeline_folder_arg(const std::string& argument);

// The type id (`[type]` `id`) that the folder's `node.toml` declares. A file that cannot be read
// fails as the system reports it, without context; a text that is no manifest fails with the
// manifest's error under "{folder}/node.toml does not read, so its id is not known".
Result<std::string> node_type_id(const std::filesystem::path& node_folder);

// The pipeline files directly inside `folder`, sorted by path. Anything else (a sub-folder,
// another extension, a file that is not UTF-8 or not TOML, a `node` key that is no array of
// tables) is passed over without a word; a folder that cannot be listed has none. Never fails.
std::vector<EditablePipelineFile> pipeline_files(const std::filesystem::path& folder);

// The nodes of type `type_id` in each pipeline file of `folder`: one entry per file that has at
// least one, in pipeline-file order; empty when the chart does not use the type.
std::vector<NodeUsers> node_users(const std::filesystem::path& folder, std::string_view type_id);
// The same over pipeline files read once, for a caller that asks about many types.
std::vector<NodeUsers> node_users(std::span<const EditablePipelineFile> files,
                                  std::string_view type_id);

// The plug-in types (ids holding a "/") that the pipeline files of `folder` name and that are
// not among `known_ids`, each once, sorted by their bytes, each with its users.
std::vector<ChartOnlyType> chart_only_types(const std::filesystem::path& folder,
                                            std::span<const std::string> known_ids);
// The same over pipeline files read once.
std::vector<ChartOnlyType> chart_only_types(std::span<const EditablePipelineFile> files,
                                            std::span<const std::string> known_ids);

// The path's last component as text, ill-formed UTF-8 replaced; empty when there is none (a root,
// "." or a path ending in "..").
std::string file_name_text(const std::filesystem::path& path);

// A users list as JSON: an array of {"file": name, "nodes": [ids]}.
nlohmann::json users_json(std::span<const NodeUsers> users);

}  // namespace velmor::cli
