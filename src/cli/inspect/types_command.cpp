/*
 * Lists the node types of a registry. Plain output follows the registry's own order, while JSON
 * output is sorted by palette rank and then by name. For JSON a second registry, holding only the
 * built-in types, is loaded to tell which ones to mark as custom.
 */
#include "cli/inspect/types_command.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "base/json_write.hpp"
#include "base/unicode.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "manifest/manifest_query.hpp"

namespace velmor::cli {

Result<int> types_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  VELMOR_TRY_ASSIGN(NodeRegistry registry, registry_from_pipeline_flag(words));
  // Checked after both flags have been taken out, so whatever is left is unknown.
  if (!words.empty()) return usage_error("unexpected argument '" + words.front() + "'");

  if (!json) {
    std::string out;
    for (const auto& [id, manifest] : registry.manifests.type_tables()) {
      out += id;
      out += '\t';
      out += manifest.type.summary;
      out += '\n';
    }
    print_stdout(out);
    return 0;
  }

  // The sort keys are worked out once per type instead of at each comparison. `decl` points at a
  // declaration held by `registry`, which must stay alive and unchanged while the entries are in
  // use.
  struct Entry {
    int rank;
    std::string name_key;
    const TypeDecl* decl;
  };
  std::vector<Entry> entries;
  for (const auto& [id, manifest] : registry.manifests.type_tables()) {
    entries.push_back(
        {palette_rank(manifest.type.category), to_lower(manifest.type.name), &manifest.type});
  }
  // Names compare in lower case, so at equal rank `align` comes before `Blob`, which plain byte
  // order would reverse. Being stable, the sort leaves types with equal rank and name in the
  // registry's order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.name_key < b.name_key;
  });

  VELMOR_TRY_ASSIGN(const NodeRegistry builtin, builtin_types_registry());
  nlohmann::json array = nlohmann::json::array();
  for (const Entry& entry : entries) {
    nlohmann::json object = entry.decl->serialize();
    // Membership is tested by id. Built-in types get no `custom` key at all, rather than a false
    // one.
    if (!builtin.manifests.contains(entry.decl->id)) object["custom"] = true;
    array.push_back(std::move(object));
  }
  std::string out = json_text(array);
  out += '\n';
  print_stdout(out);
  return 0;
}

}  // namespace velmor::cli
