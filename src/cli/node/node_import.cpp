// `velmor node import`: a node export file laid out as a new node folder of an inspection, never
// over a node or a folder that is already there.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/node/node_chart.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/node_moves.hpp"
#include "cli/node/nodes_folder.hpp"
#include "cli/shell/text_helpers.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/plugin_nodes.hpp"
#include "os/file_system.hpp"
#include "package/package.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Every entry's path loses its `source/`; an entry outside it is not a node's source.
Status strip_source_prefix(PackageIndex& package, const std::string& file) {
  for (PackageIndexEntry& entry : package.files) {
    if (!entry.path.starts_with(kNodeSourcePrefix)) {
      return Error(fmt::format(
          "{} holds `{}`, which is not part of a node's source; `velmor node export` writes these",
          file, entry.path));
    }
    entry.path.erase(0, kNodeSourcePrefix.size());
  }
  return ok();
}

// The manifest the package carries, read from the file alone: the rest stays on disk.
Result<Manifest> carried_manifest(const PackageIndex& package, const std::string& file) {
  for (const PackageIndexEntry& entry : package.files) {
    if (entry.path != kNodeManifestFile) continue;
    VELMOR_TRY_ASSIGN(const std::string bytes, read_package_entry(utf8_path(file), entry));
    Result<Manifest> manifest = manifest_load(utf8_lossy(bytes));
    if (!manifest.ok()) {
      return std::move(manifest.error())
          .context(fmt::format("the {} in {}", kNodeManifestFile, file));
    }
    return manifest;
  }
  return Error(fmt::format("{} has no {}, so it is not a node", file, kNodeManifestFile));
}

}  // namespace

Result<int> node_import(const std::string& pipeline, const std::string& file, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path inspection, pipeline_folder_arg(pipeline));
  // The id and folder are checked free and taken, and nodes/.gitignore kept, under one lock.
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_inspection(inspection));
  // Checked in one pass and laid out a piece at a time: memory does not grow with the node.
  VELMOR_TRY_ASSIGN(PackageIndex package, read_package_index(utf8_path(file)));
  VELMOR_CHECK(strip_source_prefix(package, file));
  VELMOR_TRY_ASSIGN(const Manifest manifest, carried_manifest(package, file));
  const std::string& id = manifest.type.id;
  VELMOR_CHECK(node_host::check_node_id(id));
  const std::string name = id.substr(id.find('/') + 1);

  if (const auto taken = node_folder_declaring(inspection, id)) {
    return Error(fmt::format(
        "this inspection already has {}, in {}. Rename or delete that one first, then import "
        "again.",
        id, node_host::node_dir_display(*taken)));
  }
  const fs::path nodes = inspection / "nodes";
  const fs::path destination = nodes / utf8_path(name);
  std::error_code ec;
  if (os::exists(os::symlink_status(destination, ec))) {
    return Error(fmt::format(
        "{} already exists, and importing {} would write over it. Rename or delete it first, then "
        "import again.",
        node_host::node_dir_display(destination), id));
  }

  // Every entry is checked before the first file is written, and the node folder appears whole
  // or not at all: a failure or a kill on the way leaves no half node to refuse the next import.
  // Every folder on the way from the inspection folder, `nodes` included, is checked for links.
  VELMOR_CHECK(unpack_as_new_folder(package, utf8_path(file), destination, inspection));
  VELMOR_CHECK(ensure_nodes_gitignore(nodes));

  if (json) {
    const nlohmann::json answer = {
        {"folder", slashed_path(destination)}, {"id", id}, {"version", manifest.type.version}};
    print_stdout(json_text(answer) + "\n");
  } else {
    print_stdout(node_host::node_dir_display(destination) + "\n");
  }
  return 0;
}

}  // namespace velmor::cli
