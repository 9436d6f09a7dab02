/*
 * Finds the plug-in nodes in an inspection's `nodes` folder, reads their manifests and makes a
 * shared type for each, from which the registry's factories create nodes. Registration runs from
 * folder list to manifest, id check, type and registry, and notes the hash of a build if there is
 * one. The module itself is loaded on the first call of module(), and the outcome is kept in the
 * type for all its nodes. Before compiling, a build is matched with the source beside it or, where
 * there is no source, with the hash in pipeline.lock.
 */
#include "node_host/plugin_nodes.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/node_engine.hpp"
#include "node_host/node_host_state.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "package/paths.hpp"
#include "pipeline/lockfile.hpp"

namespace velmor::node_host {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kManifestFile = "node.toml";
constexpr std::string_view kModuleFile = "node.wasm";

// The node folder's manifest as UTF-8 text, a failure under "reading {display}/node.toml".
Result<std::string> read_manifest_text(const fs::path& folder) {
  const std::string where =
      "reading " + node_dir_display(folder) + "/" + std::string(kManifestFile);
  Result<std::string> text = read_file(folder / utf8_path(kManifestFile));
  if (!text.ok()) {
    // The file reader names the path itself; the message names the folder as every message of
    // the plug-in host does.
    return Error(text.error().root(), text.error().kind()).context(where);
  }
  // Checked before parsing, as the same text goes to the manifest loader and, during registration,
  // to the registry.
  if (!utf8_valid(*text)) {
    return Error("stream did not contain valid UTF-8", ErrorKind::Io).context(where);
  }
  return text;
}

Result<Manifest> load_folder_manifest(const fs::path& folder, std::string_view text) {
  return with_context(manifest_load(text), [&] {
    return "in " + node_dir_display(folder) + "/" + std::string(kManifestFile);
  });
}

}  // namespace

// Reads the module, checks where it came from and compiles it last. The file is read once, so the
// bytes that were checked are the bytes that get compiled.
Result<CompiledModule> load_node_module(const PluginNodeType& type) {
  const fs::path& folder = type.folder();
  const std::string node = node_dir_display(folder);
  Result<std::string> bytes = read_file(folder / utf8_path(kModuleFile));
  if (!bytes.ok()) {
    return Error(fmt::format(
        "{} has not been built. `velmor node build {}` builds it, or Build on the Node Builder "
        "page.",
        node, node));
  }
  // Empty when the folder has no `src`, which selects the lockfile check below. Otherwise it
  // covers node.toml, Cargo.toml and the files under `src`, so an edit to the manifest alone also
  // calls for a rebuild, while a change between CR LF and LF line endings does not.
  VELMOR_TRY_ASSIGN(const std::optional<std::string> fingerprint, source_fingerprint(folder));
  if (fingerprint) {
    const std::optional<std::string_view> section = wasm_custom_section(*bytes, kSourceSectionName);
    if (!section) {
      return Error(fmt::format(
          "{}/{} was not built by `velmor node build`, so nothing says which source it came "
          "from. `velmor node build {}` builds it.",
          node, kModuleFile, node));
    }
    if (*section != *fingerprint) {
      return Error(fmt::format(
          "{} was changed after it was built, so its build would run older code than its source "
          "says. `velmor node build {}` rebuilds it.",
          node, node));
    }
  } else {
    Result<Lockfile> lock = lockfile_load(inspection_folder_of(folder) / utf8_path(kLockFileName));
    if (!lock.ok()) {
      return Error(fmt::format(
          "{} has no source beside it and no pipeline.lock pins its build, so nothing says this "
          "is the code that was meant to run. Deploy it with `velmor push`, which locks it, or "
          "put its src/ back.",
          node));
    }
    // The lock entry is found by the manifest's type id, not by the folder's name, so renaming the
    // folder does not lose the pin.
    const std::string& id = type.manifest().type.id;
    const auto entry = std::find_if(lock->plugin.begin(), lock->plugin.end(),
                                    [&](const Lockfile::Plugin& p) { return p.name == id; });
    // No entry and an entry without a hash are treated alike: the build is not pinned.
    const std::optional<std::string> locked =
        entry == lock->plugin.end() ? std::nullopt : entry->hash;
    if (!locked) {
      return Error(fmt::format(
          "{} has no source beside it, and pipeline.lock does not pin `{}`. `velmor lock` on the "
          "machine with its source pins it.",
          node, id));
    }
    // build_hash keeps the digest's prefix, so the locked text must carry it too. The source
    // fingerprint compared above is the bare hex without it.
    VELMOR_TRY_ASSIGN(const std::string found, build_hash(*bytes));
    if (*locked != found) {
      return Error(fmt::format(
          "{}/{} is not the build pipeline.lock pinned for `{}` (locked {}, found {}), so it is "
          "not the code that was deployed. Push the inspection again from the machine it was "
          "built on.",
          node, kModuleFile, id, short_digest(*locked), short_digest(found)));
    }
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  VELMOR_TRY_ASSIGN(const std::shared_ptr<wasm::Engine> engine, node_engine());
  auto compiled = engine->compile(std::span<const std::uint8_t>(data, bytes->size()));
  if (!compiled.ok()) {
    return Error(fmt::format("{}/{} is not a module this engine can load: {}", node, kModuleFile,
                             compiled.error().text()));
  }
  return CompiledModule(std::move(compiled).value());
}

PluginNodeType::PluginNodeType(fs::path folder, Manifest manifest, ModuleLoader loader)
    : folder_(std::move(folder)), manifest_(std::move(manifest)), loader_(std::move(loader)) {}

// Runs the loader once per type, even when several threads ask at the same time; the others wait
// for the result. A failure is kept like a success, so a module rebuilt later is seen only through
// a new PluginNodeType.
Result<CompiledModule> PluginNodeType::module() const {
  std::call_once(loaded_, [this] {
    Result<CompiledModule> loaded = loader_(*this);
    if (loaded.ok()) {
      module_ = std::move(loaded).value();
    } else {
      failure_ = Error(loaded.error().text(), loaded.error().kind());
    }
  });
  // Read without a lock: call_once makes the finished load visible to each caller that returns
  // from it, and neither member is written here afterwards.
  if (failure_) return *failure_;
  return module_;
}

// Each call of the factory makes a new node, and all of them share the one type and so its loaded
// module. The factory's share keeps the type alive.
NodeFactory plugin_node_factory(std::shared_ptr<const PluginNodeType> type) {
  return std::make_shared<const NodeFactoryFn>([type = std::move(type)]() -> std::unique_ptr<Node> {
    return std::make_unique<PluginNode>(type);
  });
}

// Lists the candidate folders in a fixed order. A `nodes` folder that is missing or cannot be
// opened gives an empty list, not an error.
std::vector<fs::path> list_node_subfolders(const fs::path& inspection) {
  std::vector<fs::path> folders;
  std::error_code code;
  os::FolderIterator it(inspection / "nodes", code);
  if (code) return folders;
  for (; it != os::FolderIterator(); it.increment(code)) {
    const fs::path& entry = it->path();
    const std::string name = path_utf8(entry.filename());
    if (name.starts_with('.') || !utf8_valid(name)) continue;
    // A separate code, so that a failed look at one entry does not overwrite the iteration's own
    // error.
    std::error_code kind_code;
    if (!os::is_directory(entry, kind_code)) continue;
    folders.push_back(entry);
  }
  // A directory is listed in no particular order; sorting keeps registration and messages the same
  // from run to run.
  std::sort(folders.begin(), folders.end(), path_order_less);
  return folders;
}

// A subfolder without a node.toml file is passed over silently, so other folders may sit beside
// the nodes.
std::vector<fs::path> list_node_dirs(const fs::path& inspection) {
  std::vector<fs::path> folders = list_node_subfolders(inspection);
  std::erase_if(folders, [](const fs::path& folder) {
    std::error_code file_code;
    return !os::is_regular_file(folder / utf8_path(kManifestFile), file_code);
  });
  return folders;
}

// Cuts at the last "nodes/" once backslashes are turned: `C:\line\nodes\blur` becomes
// `C:/line/nodes/blur` and then `nodes/blur`. A path without it is shown whole. It serves files
// below a node folder as well, giving `nodes/blur/truth/01.toml`.
std::string node_dir_display(const fs::path& folder) {
  std::string text = utf8_lossy(path_utf8(folder));
  std::replace(text.begin(), text.end(), '\\', '/');
  const std::size_t at = text.rfind("nodes/");
  return at == std::string::npos ? text : text.substr(at);
}

Status check_node_id(std::string_view type_id) {
  return parse_type_id(type_id);
}

// Stops at the first node that fails. Types added before it are not taken out of the registry
// again, so a caller that gets an error holds a partly filled one.
Result<std::vector<PluginEntry>> register_inspection_nodes(NodeRegistry& registry,
                                                           const fs::path& inspection) {
  std::vector<PluginEntry> entries;
  for (const fs::path& folder : list_node_dirs(inspection)) {
    const std::string display = node_dir_display(folder);
    VELMOR_TRY_ASSIGN(const std::string text, read_manifest_text(folder));
    VELMOR_TRY_ASSIGN(Manifest manifest, load_folder_manifest(folder, text));
    VELMOR_CHECK(with_context(check_node_id(manifest.type.id),
                              [&] { return "in " + display + "/" + std::string(kManifestFile); }));
    // Copies the id and version now, because the manifest is moved into the type on the next line.
    PluginEntry entry{folder, manifest.type.id, manifest.type.version, std::nullopt};
    auto type = std::make_shared<const PluginNodeType>(folder, std::move(manifest));
    VELMOR_CHECK(with_context(registry_add_type(registry, plugin_node_factory(type), text),
                              [&] { return "registering the node in " + display; }));
    // A node that has not been built is still registered; its entry just has no build hash.
    if (Result<std::string> bytes = read_file(folder / utf8_path(kModuleFile)); bytes.ok()) {
      VELMOR_TRY_ASSIGN(entry.build, build_hash(*bytes));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Registers into a registry that is thrown away, so the entries pass the same checks as in a real
// registration.
Result<std::vector<PluginEntry>> plugin_entries_for_inspection(const fs::path& inspection) {
  NodeRegistry registry = registry_new();
  return register_inspection_nodes(registry, inspection);
}

// Makes a single node straight from its folder, with no registry and no id check. The type lives
// as long as the node, which holds the only share of it.
Result<std::unique_ptr<Node>> open_plugin_node(const fs::path& folder) {
  VELMOR_TRY_ASSIGN(const std::string text, read_manifest_text(folder));
  VELMOR_TRY_ASSIGN(Manifest manifest, load_folder_manifest(folder, text));
  auto type = std::make_shared<const PluginNodeType>(folder, std::move(manifest));
  return std::unique_ptr<Node>(std::make_unique<PluginNode>(std::move(type)));
}

}  // namespace velmor::node_host
