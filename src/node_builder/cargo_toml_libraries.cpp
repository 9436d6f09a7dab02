#include "node_builder/cargo_toml_libraries.hpp"

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "node_builder/resolved_library.hpp"

namespace velmor::node_builder {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kDependencies = {"dependencies"};
const std::vector<std::string> kPackage = {"package"};
const std::vector<std::string> kMetadata = {"package", "metadata"};
const std::vector<std::string> kVelmor = {"package", "metadata", "velmor"};

// The value at the end of `path` in the plain view, when every step is a table.
const toml::Value* value_at(const toml::Value& root, const std::vector<std::string>& path) {
  const toml::Value* value = &root;
  for (const std::string& key : path) {
    if (!value->is_table()) return nullptr;
    value = value->as_table().find(key);
    if (value == nullptr) return nullptr;
  }
  return value;
}

}  // namespace

Result<toml::Document> read_node_cargo_toml(const fs::path& node_folder) {
  const fs::path path = node_folder / "Cargo.toml";
  VELMOR_TRY_ASSIGN(const std::string text, read_file(path));
  return with_context(toml::parse_document(text),
                      [&] { return path_utf8(path) + " is not TOML cargo can read"; });
}

std::vector<std::string> library_dependency_names(const toml::Document& cargo_toml) {
  std::vector<std::string> names;
  const toml::Value view = cargo_toml.view();
  const toml::Value* dependencies = value_at(view, kDependencies);
  if (dependencies == nullptr || !dependencies->is_table()) return names;
  const toml::Table& table = dependencies->as_table();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table.key(i) != kSdkCrateName) names.push_back(table.key(i));
  return names;
}

toml::Item dependency_entry(std::string_view requirement, const std::vector<std::string>& features,
                            bool default_features) {
  if (features.empty() && default_features) return toml::Item::string(std::string(requirement));
  toml::Item entry = toml::Item::inline_table();
  entry.set("version", toml::Item::string(std::string(requirement)));
  if (!default_features) entry.set("default-features", toml::Item::boolean_value(false));
  if (!features.empty()) {
    std::vector<toml::Item> items;
    for (const std::string& feature : features) items.push_back(toml::Item::string(feature));
    entry.set("features", toml::Item::array(std::move(items)));
  }
  return entry;
}

void set_library_entry(toml::Document& cargo_toml, std::string_view name, toml::Item entry) {
  const std::size_t section = cargo_toml.ensure_table(kDependencies);
  const std::vector<std::string> key = {std::string(name)};
  // An entry written as dotted lines (`name.version = …`) gives way to the one line.
  if (cargo_toml.sections()[section].find(key) == nullptr) cargo_toml.remove(section, key);
  cargo_toml.set(section, key, std::move(entry));
}

bool remove_library_entry(toml::Document& cargo_toml, std::string_view name) {
  if (const auto section = cargo_toml.find_table(kDependencies))
    return cargo_toml.remove(*section, {std::string(name)});
  return cargo_toml.remove(0, {"dependencies", std::string(name)});
}

void set_build_code_list(toml::Document& cargo_toml, const std::vector<std::string>& names) {
  if (!names.empty()) {
    std::vector<toml::Item> items;
    for (const std::string& name : names) items.push_back(toml::Item::string(name));
    const std::size_t section = cargo_toml.ensure_table(kVelmor);
    cargo_toml.set(section, {"build_code"}, toml::Item::array(std::move(items)));
    return;
  }
  const toml::Value before = cargo_toml.view();
  if (value_at(before, kMetadata) == nullptr) return;
  // The `velmor` table, wherever it is written: its own header, or keys of the sections above.
  if (const auto velmor = cargo_toml.find_table(kVelmor)) cargo_toml.remove_subtree(*velmor);
  if (const auto metadata = cargo_toml.find_table(kMetadata))
    cargo_toml.remove(*metadata, {"velmor"});
  if (const auto package = cargo_toml.find_table(kPackage))
    cargo_toml.remove(*package, {"metadata", "velmor"});
  const toml::Value after = cargo_toml.view();
  const toml::Value* metadata = value_at(after, kMetadata);
  if (metadata == nullptr || !metadata->is_table() || !metadata->as_table().empty()) return;
  if (const auto section = cargo_toml.find_table(kMetadata)) cargo_toml.remove_subtree(*section);
  if (const auto package = cargo_toml.find_table(kPackage))
    cargo_toml.remove(*package, {"metadata"});
}

std::vector<std::string> build_code_list(const toml::Document& cargo_toml) {
  std::vector<std::string> names;
  const toml::Value view = cargo_toml.view();
  const toml::Value* list = value_at(view, {"package", "metadata", "velmor", "build_code"});
  if (list == nullptr || !list->is_array()) return names;
  for (const toml::Value& element : list->as_array())
    if (element.is_string()) names.push_back(element.as_string());
  return names;
}

}  // namespace velmor::node_builder
