// `velmor node lib rm <node folder> <library>`: a library the node names taken out, with every
// library only it brought, and the node built again.
#include <fmt/format.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <system_error>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/node/lib_change.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_lib.hpp"
#include "cli/node/nodes_folder.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "node_builder/build_json.hpp"
#include "node_builder/cargo_metadata.hpp"
#include "node_builder/cargo_toml_libraries.hpp"
#include "node_builder/libraries_md.hpp"
#include "node_builder/library_snapshot.hpp"
#include "node_builder/node_build.hpp"
#include "node_builder/toolchain.hpp"
#include "node_builder/vendor_folder.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "os/tree_removal.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;
using node_builder::ResolvedLibrary;

namespace {

// Deletes every folder of `vendor` that no library of the list lives in; files stay.
Status prune_vendor(const fs::path& vendor, const std::vector<ResolvedLibrary>& libraries) {
  std::set<std::string, std::less<>> needed;
  for (const ResolvedLibrary& library : libraries)
    needed.insert(library.name + "-" + library.version);
  std::error_code code;
  os::FolderIterator entries(vendor, code);
  if (code) return os_error(code.value()).context("reading " + path_utf8(vendor));
  std::vector<fs::path> doomed;
  for (; entries != os::FolderIterator(); entries.increment(code)) {
    if (code) return os_error(code.value()).context("reading " + path_utf8(vendor));
    if (entries->is_directory(code) && !entries->is_symlink(code) &&
        !needed.contains(path_utf8(entries->path().filename())))
      doomed.push_back(entries->path());
  }
  for (const fs::path& path : doomed) os::remove_tree(path, code);
  return ok();
}

// From the snapshot to a resolution of what is left: a failure puts everything back.
Result<std::vector<ResolvedLibrary>> take_out(const fs::path& node, const std::string& display,
                                              const std::string& library,
                                              toml::Document& cargo_toml) {
  VELMOR_TRY_ASSIGN(node_builder::LibraryFilesSnapshot snapshot,
                    node_builder::LibraryFilesSnapshot::take(node));
  node_builder::remove_library_entry(cargo_toml, library);
  const fs::path vendor = node / "vendor";
  if (node_builder::library_dependency_names(cargo_toml).empty()) {
    node_builder::set_build_code_list(cargo_toml, {});
    VELMOR_CHECK(write_node_cargo_toml(node, cargo_toml));
    std::error_code ignored;
    os::remove_tree(vendor, ignored);
    os::remove(node / "Cargo.lock", ignored);
    return std::vector<ResolvedLibrary>();
  }
  VELMOR_CHECK(write_node_cargo_toml(node, cargo_toml));
  Result<std::vector<ResolvedLibrary>> resolved = node_builder::read_cargo_metadata(
      node / "Cargo.toml", node_builder::source_replacement_args(vendor), false);
  if (!resolved.ok()) {
    snapshot.restore();
    return Error(fmt::format(
        "{} was not removed from {}: the libraries left could not be resolved from {}/.\n{}",
        library, display, "vendor", resolved.error().text()));
  }
  std::vector<std::string> kept = node_builder::build_code_list(cargo_toml);
  std::erase_if(kept, [&](const std::string& name) {
    return std::none_of(resolved->begin(), resolved->end(), [&](const ResolvedLibrary& each) {
      return each.name == name && each.runs_build_code();
    });
  });
  node_builder::set_build_code_list(cargo_toml, kept);
  VELMOR_CHECK(write_node_cargo_toml(node, cargo_toml));
  VELMOR_CHECK(prune_vendor(vendor, *resolved));
  return resolved;
}

}  // namespace

Result<int> node_lib_rm(const std::string& node_word, const std::string& library, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path node, resolve_node_dir(node_word));
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_node_folder(node));
  const std::string display = node_host::node_dir_display(node);
  VELMOR_CHECK(refuse_unsaved_node_changes(node, "a library is removed from"));
  VELMOR_TRY_ASSIGN(toml::Document cargo_toml, node_builder::read_node_cargo_toml(node));
  const std::vector<std::string> names = node_builder::library_dependency_names(cargo_toml);
  if (names.empty()) {
    return usage_error(
        fmt::format("{} has no libraries, so there is no `{}` to remove", display, library));
  }
  if (std::find(names.begin(), names.end(), library) == names.end()) {
    return usage_error(fmt::format(
        "{} does not name a library called `{}`. It names: {}. A library another one brought in "
        "goes when the one that named it does.",
        display, library, comma_joined(names)));
  }

  // Held through the build, which reads the `vendor/` another change would swap.
  VELMOR_TRY_ASSIGN(const StateFileLock held, with_context(lock_node_libraries(node), [&] {
                      return fmt::format("changing the libraries of {}", display);
                    }));
  VELMOR_TRY_ASSIGN(const std::vector<ResolvedLibrary> libraries,
                    take_out(node, display, library, cargo_toml));
  VELMOR_CHECK(node_builder::write_libraries_md(node, libraries));
  VELMOR_TRY_ASSIGN(const node_builder::BuildOutcome outcome, node_builder::node_build(node));

  if (json) {
    nlohmann::json listed = nlohmann::json::array();
    for (const ResolvedLibrary& each : libraries)
      listed.push_back(node_builder::library_json(each));
    nlohmann::json diagnostics = nlohmann::json::array();
    for (const node_builder::BuildDiagnostic& diagnostic : outcome.diagnostics)
      diagnostics.push_back(node_builder::build_message_json(diagnostic));
    const nlohmann::json answer = {{"ok", true},
                                   {"removed", library},
                                   {"libraries", listed},
                                   {"built", outcome.built},
                                   {"diagnostics", diagnostics},
                                   {"build", node_builder::build_outcome_json(outcome)}};
    std::cout << json_text(answer) << '\n';
  } else {
    std::cout << "removed " << library << " from " << display << '\n';
    if (!outcome.built) {
      for (const node_builder::BuildDiagnostic& diagnostic : outcome.diagnostics)
        std::cerr << diagnostic.rendered;
      std::cerr << fmt::format(
          "{0} no longer builds without it. Take what used {1} out of the code, then `velmor "
          "node build {0}`.\n",
          display, library_code_name(library));
    }
  }
  return outcome.built ? 0 : 3;
}

}  // namespace velmor::cli
