#include "cli/node/library_packages.hpp"

#include <algorithm>
#include <set>

namespace velmor::cli {

namespace {

using Json = nlohmann::json;

// The SDK every node names as a path dependency: no library of the node's.
constexpr std::string_view kSdkName = "velmor-node-sdk";
constexpr std::string_view kRegistryPrefix = "registry+";

// The member `key` of `object` when it is a text, else null.
const std::string* package_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

std::string package_text_or_empty(const Json& object, std::string_view key) {
  const std::string* text = package_text(object, key);
  return text != nullptr ? *text : std::string();
}

bool is_path_sdk(const Json& package) {
  const std::string* name = package_text(package, "name");
  if (name == nullptr || *name != kSdkName) return false;
  const auto source = package.find("source");
  return source == package.end() || source->is_null();
}

bool is_root(const Json& package, std::string_view root_id) {
  const std::string* id = package_text(package, "id");
  return id != nullptr && *id == root_id;
}

// Every text of the `kind` lists of the package's targets.
std::set<std::string, std::less<>> target_kinds(const Json& package) {
  std::set<std::string, std::less<>> kinds;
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

// The ids the graph reaches from `start`, `start` first, each once, breadth first in the order the
// graph gives the dependencies.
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
std::vector<std::string> pulled_in(const std::string& own_id, const Json& packages,
                                   std::string_view root_id, const DependencyGraph& graph) {
  const std::set<std::string, std::less<>> reached = reached_from(own_id, graph);
  std::vector<std::string> names;
  for (const Json& other : packages) {
    const std::string* id = package_text(other, "id");
    if (id == nullptr || !reached.contains(*id) || *id == own_id || *id == root_id) continue;
    if (is_path_sdk(other)) continue;
    names.push_back(package_text_or_empty(other, "name") + " " +
                    package_text_or_empty(other, "version"));
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<LibraryPackage> library_packages(const nlohmann::json& packages,
                                             std::string_view root_id,
                                             const std::vector<std::string>& direct_ids,
                                             const DependencyGraph& graph) {
  std::vector<LibraryPackage> records;
  if (!packages.is_array()) return records;
  for (const Json& package : packages) {
    if (is_root(package, root_id) || is_path_sdk(package)) continue;
    LibraryPackage record;
    record.name = package_text_or_empty(package, "name");
    record.version = package_text_or_empty(package, "version");
    if (const std::string* license = package_text(package, "license")) record.license = *license;
    const auto kinds = target_kinds(package);
    record.build_script = kinds.contains("custom-build");
    record.proc_macro = kinds.contains("proc-macro");
    const std::string* source = package_text(package, "source");
    record.from_registry = source != nullptr && source->starts_with(kRegistryPrefix);
    const std::string* id = package_text(package, "id");
    record.direct =
        id != nullptr && std::find(direct_ids.begin(), direct_ids.end(), *id) != direct_ids.end();
    if (record.direct) record.pulls_in = pulled_in(*id, packages, root_id, graph);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace velmor::cli
