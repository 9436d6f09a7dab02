#include "node_builder/cargo_metadata.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/json_fault.hpp"
#include "base/path_text.hpp"
#include "node_builder/cargo_output.hpp"
#include "node_builder/cargo_path.hpp"
#include "node_builder/vendor_folder.hpp"

namespace velmor::node_builder {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Cargo is waited for as long as it takes: a resolution over a slow registry may take minutes.
constexpr std::chrono::hours kCargoLimit{24};

std::vector<std::string> texts_of(const Json& array) {
  std::vector<std::string> texts;
  if (!array.is_array()) return texts;
  for (const Json& element : array)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

// The libraries of cargo's `metadata` answer, sorted by name and then version.
std::vector<ResolvedLibrary> libraries_of_answer(const Json& answer) {
  static const Json kNone;
  const Json* resolve = &kNone;
  if (answer.is_object()) {
    if (const auto found = answer.find("resolve"); found != answer.end()) resolve = &*found;
  }
  std::string root_id;
  const Json* nodes = &kNone;
  if (resolve->is_object()) {
    if (const auto root = resolve->find("root"); root != resolve->end() && root->is_string())
      root_id = root->get<std::string>();
    if (const auto found = resolve->find("nodes"); found != resolve->end()) nodes = &*found;
  }
  std::vector<std::string> root_dependencies;
  bool root_seen = false;
  DependencyGraph graph;
  if (nodes->is_array()) {
    for (const Json& node : *nodes) {
      if (!node.is_object()) continue;
      const auto id = node.find("id");
      if (id == node.end() || !id->is_string()) continue;
      const auto dependencies = node.find("dependencies");
      const bool listed = dependencies != node.end() && dependencies->is_array();
      if (!root_seen && id->get_ref<const std::string&>() == root_id) {
        root_seen = true;
        if (listed) root_dependencies = texts_of(*dependencies);
      }
      if (listed) graph[id->get<std::string>()] = texts_of(*dependencies);
    }
  }
  std::vector<ResolvedLibrary> libraries;
  if (answer.is_object()) {
    if (const auto packages = answer.find("packages"); packages != answer.end())
      libraries = library_packages(*packages, root_id, root_dependencies, graph);
  }
  std::stable_sort(libraries.begin(), libraries.end(),
                   [](const ResolvedLibrary& a, const ResolvedLibrary& b) {
                     if (a.name != b.name) return a.name < b.name;
                     return a.version < b.version;
                   });
  return libraries;
}

}  // namespace

platform::ChildSpec cargo_command(const fs::path& project_folder) {
  platform::ChildSpec command;
  command.argv = {cargo_path("cargo")};
  command.search_path = true;
  if (std::optional<std::string> rustc = chosen_rustc())
    command.environment.emplace_back("RUSTC", *rustc);
  const fs::path parent = project_folder.parent_path();
  if (!parent.empty())
    command.environment.emplace_back("CARGO_TARGET_DIR", path_utf8(parent / ".target"));
  return command;
}

Result<std::vector<ResolvedLibrary>> read_cargo_metadata(const fs::path& manifest,
                                                         const std::vector<std::string>& extra_args,
                                                         bool locked) {
  fs::path project = manifest.parent_path();
  if (project.empty()) project = ".";
  platform::ChildSpec command = cargo_command(project);
  for (std::string_view word : {"metadata", "--format-version", "1", "--filter-platform"})
    command.argv.emplace_back(word);
  command.argv.emplace_back(kNodeTarget);
  command.argv.emplace_back("--manifest-path");
  command.argv.push_back(path_utf8(manifest));
  if (locked) command.argv.emplace_back("--locked");
  command.argv.insert(command.argv.end(), extra_args.begin(), extra_args.end());

  const platform::CapturedRun run = platform::run_child_capturing(std::move(command), kCargoLimit);
  if (run.end.kind == platform::ChildEnd::Kind::not_started)
    return platform::start_error(run.end).context("running cargo");
  if (!run.end.succeeded()) return Error(condense_cargo_output(run.errors));
  Json answer;
  try {
    answer = Json::parse(run.output);
  } catch (const Json::parse_error& fault) {
    return Error(json_reader_fault(fault.what()))
        .context("reading what cargo said about the libraries");
  }
  return libraries_of_answer(answer);
}

std::optional<fs::path> library_source_folder() {
  const char* folder = std::getenv("VELMOR_LIBRARY_SOURCE");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return utf8_path(folder);
}

std::vector<std::string> library_source_args() {
  const std::optional<fs::path> folder = library_source_folder();
  if (!folder) return {};
  return source_replacement_args(*folder);
}

}  // namespace velmor::node_builder
