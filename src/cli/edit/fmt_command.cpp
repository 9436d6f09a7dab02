#include "cli/edit/fmt_command.hpp"

#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "cli/examples/example_text.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "edit/canonical.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// The canonical text of the pipeline file, formatted with the node types of `registry_path`'s
// inspection.
Result<std::string> canonical_text(const std::string& text, const fs::path& registry_path) {
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(registry_path));
  return pipeline_format(text, registry.manifests);
}

}  // namespace

Result<int> fmt_command(Words words) {
  Words paths = std::move(words);
  VELMOR_TRY_ASSIGN(const bool check, take_only_switch(paths, "--check"));
  if (paths.empty()) return usage_error_str("fmt needs at least one pipeline path");

  std::vector<std::string> not_canonical;
  for (const std::string& word : paths) {
    // Rewriting holds the inspection's lock from the read; a check only reads.
    LockedPipeline opened;
    if (check) {
      VELMOR_TRY_ASSIGN(auto read, open_pipeline_document(word));
      opened.path = std::move(read.first);
      opened.text = std::move(read.second);
    } else {
      VELMOR_TRY_ASSIGN(opened, open_pipeline_for_edit(word));
    }
    const fs::path& path = opened.path;
    const std::string& text = opened.text;
    const std::string name = path_utf8(path);
    VELMOR_TRY_ASSIGN(const std::string canonical, with_context(canonical_text(text, path), [&] {
                        return "formatting " + name;
                      }));
    if (canonical == text) continue;
    if (check) {
      not_canonical.push_back(name);
      continue;
    }
    // Whole or not at all, but without the loader's check: fmt formats what the engine refuses.
    VELMOR_CHECK(write_file_atomic(path, canonical));
    print_stdout(name + "\n");
  }
  for (const std::string& name : not_canonical) {
    print_stderr(name + ": not in canonical form — run `velmor fmt " + name + "`\n");
  }
  return not_canonical.empty() ? 0 : 3;
}

}  // namespace velmor::cli
