#include "node_builder/resolved_library.hpp"

#include <algorithm>
#include <set>

namespace velmor::node_builder {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kRegistryPrefix = "registry+";

// The member `key` of `object` when it is a text, else null.
const std::string* member_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

std::string member_text_or_empty(const Json& object, std::string_view key) {
  const std::string* text = member_text(object, key);
  return text != nullptr ? *text : std::string();
}

bool is_path_sdk(const Json& package) {
  const std::string* name = member_text(package, "name");
  if (name == nullptr || *name != kSdkCrateName) return false;
  const auto source = package.find("source");
  return source == package.end() || source->is_null();
}

// Every text of the `kind` lists of the package's targets.
std::set<std::string, std::less<>> target_kinds(const Json& package) {
  std::set<std::string, std::less<>> kinds;
  if (!package.is_object()) return kinds;
  const auto targets = package.find("targets");
  if (targets == package.end() || !targets->is_array()) return kinds;
  for (const Json& target : *targets) {
    if (!target.is_object()) continue;
    const auto kind = target.find("kind");
    if (kind == target.end() || !kind->is_array()) continue;
    for (const Json& word : *kind)
      if (word.is_string()) kinds.insert(word.get<std::string>());
  }
  return kinds;
}

// The ids the graph reaches from `start`, `start` included, each once.
std::set<std::string, std::less<>> reached_from(const std::string& start,
                                                const DependencyGraph& graph) {
  std::vector<std::string> order{start};
  std::set<std::string, std::less<>> seen{start};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto dependencies = graph.find(order[i]);
    if (dependencies == graph.end()) continue;
    for (const std::string& id : dependencies->second)
      if (seen.insert(id).second) order.push_back(id);
  }
  return seen;
}

// "{name} {version}" of every package the graph reaches from `own_id`, other than the package
// itself, the root and the SDK beside the nodes, sorted.
std::vector<std::string> brought_by(const std::string& own_id, const Json& packages,
                                    std::string_view root_id, const DependencyGraph& graph) {
  std::vector<std::string> names;
  if (!packages.is_array()) return names;
  const std::set<std::string, std::less<>> reached = reached_from(own_id, graph);
  for (const Json& other : packages) {
    const std::string* id = member_text(other, "id");
    if (id == nullptr || !reached.contains(*id) || *id == own_id || *id == root_id) continue;
    if (is_path_sdk(other)) continue;
    names.push_back(member_text_or_empty(other, "name") + " " +
                    member_text_or_empty(other, "version"));
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool is_project_or_path_sdk(const Json& package, std::string_view root_id) {
  const std::string* id = member_text(package, "id");
  return (id != nullptr && *id == root_id) || is_path_sdk(package);
}

ResolvedLibrary library_from_package(const Json& package, std::string_view root_id,
                                     const std::vector<std::string>& root_dependencies,
                                     const DependencyGraph& graph, const Json& packages) {
  ResolvedLibrary library;
  library.name = member_text_or_empty(package, "name");
  library.version = member_text_or_empty(package, "version");
  if (const std::string* licence = member_text(package, "license")) library.licence = *licence;
  const auto kinds = target_kinds(package);
  library.build_script = kinds.contains("custom-build");
  library.proc_macro = kinds.contains("proc-macro");
  const std::string* source = member_text(package, "source");
  library.from_registry = source != nullptr && source->starts_with(kRegistryPrefix);
  const std::string* id = member_text(package, "id");
  library.direct = id != nullptr && std::find(root_dependencies.begin(), root_dependencies.end(),
                                              *id) != root_dependencies.end();
  if (library.direct) library.brings = brought_by(*id, packages, root_id, graph);
  return library;
}

std::vector<ResolvedLibrary> library_packages(const Json& packages, std::string_view root_id,
                                              const std::vector<std::string>& root_dependencies,
                                              const DependencyGraph& graph) {
  std::vector<ResolvedLibrary> records;
  if (!packages.is_array()) return records;
  for (const Json& package : packages) {
    if (is_project_or_path_sdk(package, root_id)) continue;
    records.push_back(library_from_package(package, root_id, root_dependencies, graph, packages));
  }
  return records;
}

nlohmann::json library_json(const ResolvedLibrary& library) {
  Json object = Json::object();
  object["name"] = library.name;
  object["version"] = library.version;
  object["licence"] = library.licence ? Json(*library.licence) : Json(nullptr);
  object["direct"] = library.direct;
  object["build_code"] = library.runs_build_code();
  object["brings"] = library.brings;
  return object;
}

}  // namespace velmor::node_builder
