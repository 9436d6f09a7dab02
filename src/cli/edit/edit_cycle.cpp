#include "cli/edit/edit_cycle.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "base/unicode.hpp"
#include "cli/run/run_load.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/shell/write_back.hpp"
#include "edit/edit_arrows.hpp"
#include "edit/edit_nodes.hpp"
#include "edit/edit_params.hpp"
#include "package/paths.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

using Words = std::vector<std::string>;

// The same failure with an ordinary kind: an edit that refuses (the file is not TOML among its
// reasons) ends the verb with exit 3, whatever kind the reader below it chose.
Error ordinary_failure(const Error& failure) {
  if (!failure.is_unreadable_format()) return failure;
  Error out(failure.root(), ErrorKind::Other);
  for (const std::string& cause : failure.causes()) out.cause(cause);
  const std::vector<std::string>& contexts = failure.contexts();
  for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) out.context(*it);
  return out;
}

void print_result_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

std::string ticked(std::string_view text) {
  std::string out = "`";
  out += text;
  out += '`';
  return out;
}

// The words of a verb that takes no options: exactly `count` positional arguments. Fewer give
// `needs`; more give "unexpected argument '{}'" and, when there is one, the verb's own sentence.
Result<Words> exact_words(Words words, std::size_t count, std::string_view needs,
                          std::string_view extra_sentence) {
  if (words.size() < count) return usage_error_str(needs);
  if (words.size() > count) {
    std::string message = "unexpected argument '" + words[count] + "'";
    if (!extra_sentence.empty()) {
      message += ". ";
      message += extra_sentence;
    }
    return usage_error(std::move(message));
  }
  return words;
}

Result<int> run_edit_cycle(const std::optional<std::string>& pipeline_word, bool needs_registry,
                           const EditStep& edit, const FollowStep& follow) {
  // The inspection's lock is held from the read to the last write of the follow step.
  VELMOR_TRY_ASSIGN(const LockedPipeline opened, open_pipeline_for_edit(pipeline_word));
  const fs::path& path = opened.path;
  const std::string& text = opened.text;
  std::optional<NodeRegistry> registry;
  if (needs_registry) {
    VELMOR_TRY_ASSIGN(registry, node_registry_for(path));
  }
  Result<EditAnswer> answer = edit(EditInput{path, text, registry ? &*registry : nullptr});
  if (!answer.ok()) return ordinary_failure(answer.error());
  if (answer->text) {
    // The guarded write builds the same registry for the path; one built here serves both.
    VELMOR_CHECK(registry ? write_pipeline_checked(path, *answer->text, answer->change, *registry)
                          : write_pipeline_checked(path, *answer->text, answer->change));
  }
  if (follow) {
    VELMOR_TRY_ASSIGN(const std::string more, follow(path));
    answer->line += more;
  }
  print_result_line(answer->line);
  return 0;
}

Result<std::string> add_starting_outputs(std::string_view text, std::string_view id,
                                         const NodeRegistry& registry,
                                         const std::optional<fs::path>& folder) {
  // A strict load with a fresh context: the ports a node has can hang on its settings.
  Result<Pipeline> loaded =
      pipeline_load(PipelineSource::text(text, folder), registry, PipelineLoadOptions{});
  if (!loaded.ok()) return std::string(text);
  const std::vector<NodeEntry>& nodes = loaded->graph.nodes;
  const auto node =
      std::find_if(nodes.begin(), nodes.end(), [id](const NodeEntry& n) { return n.id == id; });
  if (node == nodes.end() || node->outputs.size() <= 1) return std::string(text);
  const Manifest* manifest = manifest_registry_get(registry.manifests, node->type_id);
  std::vector<std::string> chosen;
  for (const PortDecl& port : node->outputs) {
    if (manifest == nullptr) break;
    const bool marked =
        std::any_of(manifest->port.begin(), manifest->port.end(),
                    [&](const PortSpec& spec) { return spec.name == port.name && spec.starts_on; });
    if (marked) chosen.push_back(port.name);
  }
  if (chosen.size() == node->outputs.size()) return std::string(text);
  if (chosen.empty()) chosen.push_back(node->outputs.front().name);
  return edit_set_outputs(text, id, chosen);
}

}  // namespace velmor::cli
