// `velmor node lib ls <node folder>`: the libraries a node is built with, read from its own
// folder without the network.
#include <fmt/format.h>

#include <iostream>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_lib.hpp"
#include "cli/node/nodes_folder.hpp"
#include "cli/shell/text_helpers.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/cargo_toml_libraries.hpp"
#include "node_builder/vendor_folder.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;
using node_builder::ResolvedLibrary;

Result<int> node_lib_ls(const std::string& node_word, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path node, resolve_node_dir(node_word));
  const std::string display = node_host::node_dir_display(node);
  VELMOR_TRY_ASSIGN(const toml::Document cargo_toml, node_builder::read_node_cargo_toml(node));
  const fs::path vendor = node / "vendor";

  std::vector<std::string> not_added;
  for (const std::string& name : node_builder::library_dependency_names(cargo_toml))
    if (!node_builder::vendor_has_folder(vendor, name)) not_added.push_back(name);

  std::vector<ResolvedLibrary> libraries;
  std::optional<std::string> problem;
  std::error_code code;
  if (os::is_directory(vendor, code) && not_added.empty()) {
    Result<std::vector<ResolvedLibrary>> resolved = node_builder::read_cargo_metadata(
        node / "Cargo.toml", node_builder::source_replacement_args(vendor), true);
    if (resolved.ok()) {
      libraries = std::move(*resolved);
    } else {
      problem = fmt::format(
          "{}'s libraries do not match what was added: {}\nA library is added, changed or removed "
          "with `velmor node lib`, not by editing Cargo.toml, Cargo.lock or vendor/.",
          display, resolved.error().text());
    }
  }

  if (json) {
    nlohmann::json listed = nlohmann::json::array();
    for (const ResolvedLibrary& library : libraries)
      listed.push_back(node_builder::library_json(library));
    const std::optional<fs::path> source = node_builder::library_source_folder();
    const nlohmann::json answer = {
        {"node", display},
        {"libraries", listed},
        {"not_added", not_added},
        {"bytes", node_builder::folder_size(vendor)},
        {"problem", problem ? nlohmann::json(*problem) : nlohmann::json(nullptr)},
        {"unsaved", node_unsaved_changes(node)},
        {"source_folder",
         source ? nlohmann::json(utf8_lossy(path_utf8(*source))) : nlohmann::json(nullptr)}};
    std::cout << json_text(answer) << '\n';
    return problem ? 3 : 0;
  }

  if (problem) return Error(*problem);
  if (!not_added.empty()) {
    std::cout << fmt::format(
        "{0} names {1} in its Cargo.toml, which was not added with `velmor node lib add` or whose "
        "adding did not finish, so the node will not build. Add it, or take it out with `velmor "
        "node lib rm {0} <library>`\n",
        display, comma_joined(not_added));
  } else if (libraries.empty()) {
    std::cout << display << " uses no libraries\n";
  }
  for (const ResolvedLibrary& library : libraries) {
    std::cout << library.name << '\t' << library.version << '\t'
              << library.licence.value_or("not stated") << '\t'
              << (library.direct ? "named by the node" : "brought in by another");
    if (library.runs_build_code()) std::cout << "\truns code during a build";
    std::cout << '\n';
  }
  return 0;
}

}  // namespace velmor::cli
