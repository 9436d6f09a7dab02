// `velmor node export`: one node folder written as a single package file for another
// inspection, every entry under `source/`.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "cli/edit/working_copy.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/node_moves.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/plugin_nodes.hpp"
#include "node_host/truth_case.hpp"
#include "package/package.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The `-o` / `--out` pairs after the node folder; the last one counts. None without one.
Result<std::optional<fs::path>> output_option(const std::vector<std::string>& further) {
  std::optional<fs::path> output;
  for (std::size_t i = 0; i < further.size(); i += 2) {
    const std::string& word = further[i];
    if (word != "-o" && word != "--out") {
      return usage_error(fmt::format("unexpected argument '{}'; export takes -o <file>", word));
    }
    if (i + 1 == further.size()) return usage_error_str("-o needs a file");
    output = utf8_path(further[i + 1]);
  }
  return output;
}

// "{id}-{version}.node.velmor" in the current folder, every `/` of the id written `_`. The
// version is free text in the manifest: its separators become `_` too, so that the name stays
// one file in this folder.
fs::path default_export_name(std::string id, std::string version) {
  std::replace(id.begin(), id.end(), '/', '_');
  std::replace(version.begin(), version.end(), '/', '_');
  std::replace(version.begin(), version.end(), '\\', '_');
  return utf8_path(fmt::format("{}-{}.node.velmor", id, version));
}

bool under_vendor(std::string_view relative) {
  return relative.substr(0, relative.find('/')) == "vendor";
}

std::string_view last_path_name(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// A node's source: no `target` or dot-named folders and no working-copy drafts, except that
// everything under `vendor/` is a library's own source and goes whole.
const FolderWalkRule& node_source_rule() {
  static const FolderWalkRule rule{
      [](std::string_view relative) {
        if (under_vendor(relative)) return true;
        const std::string_view name = last_path_name(relative);
        return name != "target" && !name.starts_with('.');
      },
      [](std::string_view relative) {
        return under_vendor(relative) || !saved_name_of_draft(last_path_name(relative)).has_value();
      }};
  return rule;
}

}  // namespace

Result<int> node_export(const std::string& node_folder, const std::vector<std::string>& further,
                        bool json) {
  VELMOR_TRY_ASSIGN(const fs::path folder, resolve_node_dir(node_folder));
  VELMOR_TRY_ASSIGN(const std::optional<fs::path> chosen, output_option(further));

  Result<std::string> text = read_text_file(folder / utf8_path(kNodeManifestFile));
  if (!text.ok()) return node_host::without_context(text.error());
  Result<Manifest> manifest = manifest_load(*text);
  if (!manifest.ok()) {
    return std::move(manifest.error())
        .context(fmt::format("{} does not read, so it cannot be exported",
                             node_host::node_dir_display(folder)));
  }
  const std::string& id = manifest->type.id;
  const std::string& version = manifest->type.version;
  const fs::path output = chosen ? *chosen : default_export_name(id, version);

  std::vector<PackageSource> sources;
  VELMOR_CHECK(walk_folder_files(folder, node_source_rule(), sources));
  for (PackageSource& source : sources) source.path.insert(0, kNodeSourcePrefix);
  const std::size_t count = sources.size();
  VELMOR_TRY_ASSIGN(const std::string digest, write_package_sources(std::move(sources), output));

  const std::string shown = slashed_path(output);
  if (json) {
    const nlohmann::json answer = {
        {"digest", digest}, {"file", shown}, {"files", count}, {"id", id}, {"version", version}};
    print_stdout(json_text(answer) + "\n");
  } else {
    print_stdout(fmt::format("{}\t{}\n", shown, short_digest(digest)));
  }
  return 0;
}

}  // namespace velmor::cli
