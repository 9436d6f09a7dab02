// `velmor node keep` and `node bench --answer`: the node tried on its bench's picture with its
// bench's settings, through `node try`, and with a case name kept as that truth case.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "cli/node/node_bench.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/shell/usage_errors.hpp"
#include "manifest/manifest_load.hpp"
#include "node_host/plugin_nodes.hpp"
#include "package/paths.hpp"
#include "toml/document.hpp"
#include "toml/inline_text.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// The bench's settings without the keys named like the node's inputs: they wire the bench's
// picture node to the node and mean nothing outside the bench.
toml::Table settings_without_inputs(const toml::Value& settings, const Manifest& manifest) {
  toml::Table kept;
  if (!settings.is_table()) return kept;
  const toml::Table& table = settings.as_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const bool wiring =
        std::any_of(manifest.input.begin(), manifest.input.end(),
                    [&](const InputDecl& input) { return input.name == table.key(i); });
    if (!wiring) kept.add(table.key(i), table.value(i));
  }
  return kept;
}

}  // namespace

Result<int> node_keep(const std::string& node_folder, const std::optional<std::string>& case_name,
                      const std::vector<std::string>& further, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path resolved, resolve_node_dir(node_folder));
  const fs::path folder = named_node_folder(resolved);
  const fs::path bench_file = bench_file_path(folder);
  const std::optional<BenchState> bench = read_bench(bench_file);
  if (!bench) {
    return usage_error(fmt::format("this node has no bench yet. `velmor node bench {}` makes one.",
                                   node_host::node_dir_display(folder)));
  }
  if (!bench->picture) {
    return usage_error(
        "the bench has no picture. `velmor node bench <node> --picture <file>` chooses one.");
  }
  const fs::path typed(utf8_path(*bench->picture));
  const fs::path picture = typed.is_absolute() ? typed : pipeline_folder(bench_file) / typed;

  VELMOR_TRY_ASSIGN(const std::string text, read_text_file(folder / utf8_path(kNodeManifestFile)));
  VELMOR_TRY_ASSIGN(const Manifest manifest, manifest_load(text));

  // Tables keep their own order, so that a region still reads `kind` first in the saved case.
  InlineTextStyle style;
  style.sorted_keys = false;
  std::vector<std::string> words{
      "--settings", toml_lines(settings_without_inputs(bench->settings, manifest), style)};
  if (case_name) {
    words.emplace_back("--save");
    words.push_back(*case_name);
  }
  words.insert(words.end(), further.begin(), further.end());
  return node_try(node_folder, path_utf8(picture), words, json);
}

}  // namespace velmor::cli
