// `velmor node rename`: a plug-in node gets a new type id everywhere the inspection names it (its
// manifest, its Cargo package when the name changes, the chart, its folder's name), every check
// made before the first write and every TOML file keeping its comments and layout.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/node/node_chart.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/node_moves.hpp"
#include "cli/shell/text_helpers.hpp"
#include "edit/edit_table.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/truth_case.hpp"
#include "os/file_system.hpp"
#include "toml/document.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCargoManifestFile = "Cargo.toml";

// A pipeline file whose nodes of the old type now name the new one.
struct EditedPipeline {
  fs::path path;
  std::string text;
  NodeUsers users;
};

// The string value at `table`.`key` of the document, or nullptr when either is missing or the
// value is no string.
toml::Item* string_at(toml::Document& document, std::string_view table, std::string_view key) {
  const std::optional<edit::TableRef> found = edit::TableRef::root(document).table(table);
  if (!found) return nullptr;
  toml::Item* value = found->value(key);
  return value != nullptr && value->kind == toml::Kind::String ? value : nullptr;
}

// Sets the string to `to` when it is exactly `from`.
bool replace_if_equal(toml::Item* value, std::string_view from, std::string to) {
  if (value == nullptr || value->kind != toml::Kind::String || value->text != from) return false;
  toml::replace_toml_string(*value, std::move(to));
  return true;
}

// The new text of node.toml: `[type]` `id`, and `plugin` where it named the old id.
Result<std::string> renamed_manifest(const fs::path& folder, const std::string& old_id,
                                     const std::string& new_id) {
  Result<std::string> text = read_text_file(folder / utf8_path(kNodeManifestFile));
  if (!text.ok()) return node_host::without_context(text.error());
  Result<toml::Document> parsed = toml::parse_document(*text);
  if (!parsed.ok()) return std::move(parsed.error()).context("node.toml is TOML");
  toml::Document& document = *parsed;
  const std::optional<edit::TableRef> type = edit::TableRef::root(document).table("type");
  if (!type) return Error("node.toml has a [type] table");
  toml::Item* id = type->value("id");
  if (id == nullptr || id->kind != toml::Kind::String) return Error("node.toml's [type] has an id");
  toml::replace_toml_string(*id, new_id);
  replace_if_equal(type->value("plugin"), old_id, new_id);
  return document.render();
}

// The new text of Cargo.toml when its package carries the old folder name; none when the file
// does not read or names another package, which then stays as it is.
Result<std::optional<std::string>> renamed_cargo_manifest(const fs::path& folder,
                                                          const std::string& old_name,
                                                          const std::string& new_name) {
  Result<std::string> text = read_text_file(folder / utf8_path(kCargoManifestFile));
  if (!text.ok()) return std::optional<std::string>();
  Result<toml::Document> parsed = toml::parse_document(*text);
  if (!parsed.ok()) return std::move(parsed.error()).context("the node's Cargo.toml is TOML");
  if (!replace_if_equal(string_at(*parsed, "package", "name"), old_name, new_name))
    return std::optional<std::string>();
  return std::optional<std::string>(parsed->render());
}

// Every pipeline file that uses the old type, with its nodes of that type retyped.
std::vector<EditedPipeline> renamed_pipelines(const fs::path& inspection, const std::string& old_id,
                                              const std::string& new_id) {
  std::vector<EditedPipeline> edited;
  for (EditablePipelineFile& file : pipeline_files(inspection)) {
    std::vector<NodeUsers> users =
        node_users(std::span<const EditablePipelineFile>(&file, 1), old_id);
    if (users.empty()) continue;
    for (const std::size_t section : file.document.array_entries({"node"})) {
      replace_if_equal(edit::TableRef::section(file.document, section).value("type"), old_id,
                       new_id);
    }
    edited.push_back({file.path, file.document.render(), std::move(users.front())});
  }
  return edited;
}

// The folder's own name; a path without one ("." or "..") is named by where it leads.
std::string folder_name(const fs::path& folder) {
  std::string name = file_name_text(folder);
  if (name.empty()) name = file_name_text(fs::absolute(folder).lexically_normal());
  return name;
}

std::string plural_suffix(std::size_t count) {
  return count == 1 ? "" : "s";
}

// The folder moves into the inspection's `nodes` folder, made when it is missing.
Status move_folder(const fs::path& from, const fs::path& to) {
  // A folder named "." or ".." moves by the path it stands for.
  const fs::path moved =
      file_name_text(from).empty() ? fs::absolute(from).lexically_normal() : from;
  std::error_code ec;
  os::create_directories(to.parent_path(), ec);
  if (!ec) os::rename(moved, to, ec);
  if (!ec) return ok();
  return os_error(ec.value())
      .context(fmt::format("renaming {} to {} (is a file in it open in another program?)",
                           node_host::node_dir_display(from), node_host::node_dir_display(to)));
}

}  // namespace

Result<int> node_rename(const std::string& pipeline, const std::string& node_folder,
                        const std::string& id, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path inspection, pipeline_folder_arg(pipeline));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_inspection(inspection));
  VELMOR_TRY_ASSIGN(const fs::path folder, resolve_node_dir(node_folder));
  VELMOR_CHECK(node_host::check_node_id(id));
  VELMOR_TRY_ASSIGN(const std::string old_id, node_type_id(folder));
  if (old_id == id) {
    return Error(fmt::format("{} is already {}; nothing to rename",
                             node_host::node_dir_display(folder), id));
  }

  const std::string old_name = folder_name(folder);
  const std::string new_name = id.substr(id.find('/') + 1);
  const bool moves = old_name != new_name;
  const fs::path destination = inspection / "nodes" / utf8_path(new_name);

  if (const auto other = node_folder_declaring(inspection, id, folder)) {
    return Error(fmt::format(
        "{} is already {}. Two nodes of one id would be one type to the chart; pick another name, "
        "or delete that one first.",
        node_host::node_dir_display(*other), id));
  }
  std::error_code ec;
  if (moves && os::exists(os::symlink_status(destination, ec))) {
    return Error(fmt::format(
        "{} already exists, and the renamed node's folder would be that one. Pick another name, "
        "or delete it first.",
        node_host::node_dir_display(destination)));
  }

  VELMOR_TRY_ASSIGN(const std::string manifest, renamed_manifest(folder, old_id, id));
  std::optional<std::string> cargo;
  if (moves) {
    VELMOR_TRY_ASSIGN(cargo, renamed_cargo_manifest(folder, old_name, new_name));
  }
  const std::vector<EditedPipeline> pipelines = renamed_pipelines(inspection, old_id, id);

  // Written in this order, and not undone when a later write fails.
  VELMOR_CHECK(write_file_atomic(folder / utf8_path(kNodeManifestFile), manifest));
  if (cargo) VELMOR_CHECK(write_file_atomic(folder / utf8_path(kCargoManifestFile), *cargo));
  if (moves) VELMOR_CHECK(move_folder(folder, destination));
  for (const EditedPipeline& edited : pipelines)
    VELMOR_CHECK(write_file_atomic(edited.path, edited.text));

  const fs::path now = moves ? destination : folder;
  std::size_t references = 0;
  std::vector<NodeUsers> files;
  for (const EditedPipeline& edited : pipelines) {
    references += edited.users.nodes.size();
    files.push_back(edited.users);
  }
  if (json) {
    const nlohmann::json answer = {
        {"files", users_json(files)}, {"folder", slashed_path(now)}, {"from", old_id}, {"to", id}};
    print_stdout(json_text(answer) + "\n");
  } else {
    print_stdout(fmt::format("renamed {} → {} · {} reference{} in {} file{}\n", old_id, id,
                             references, plural_suffix(references), files.size(),
                             plural_suffix(files.size())));
  }
  print_stderr(
      fmt::format("{} changed with its id, so it needs building again: `velmor node build {}`\n",
                  kNodeManifestFile, node_host::node_dir_display(now)));
  return 0;
}

}  // namespace velmor::cli
