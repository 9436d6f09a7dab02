/*
 * Adds one node to a pipeline file through the shared edit cycle. The words are checked in full
 * first, so a usage error returns before the cycle starts. The callback then works on text in two
 * steps, first the node with its settings and arrow, then its starting outputs, and returns the
 * new text with a label and a result line.
 */
#include "cli/edit/add_command.hpp"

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

namespace {

using Words = std::vector<std::string>;

}  // namespace

Result<int> add_command(Words words) {
  // `--inputs` stays in the table so that the loop below meets it and can answer with what
  // replaces it.
  static constexpr OptionSpec kOptions[] = {{"--next", true}, {"--set", true}, {"--inputs", false}};
  const CommandWords read = read_command_words(std::move(words), kOptions);
  std::vector<SettingText> settings;
  for (const OptionWord& option : read.options) {
    if (option.name == "--inputs") {
      return usage_error_str(
          "`--inputs` is gone. An arrow out is `--next <node>`, and what a node reads is a "
          "parameter: `--set image=cam.image`.");
    }
    if (option.name != "--set") continue;
    const std::string word = option.value.value_or("");
    // The first equals sign splits the word, so "limit=a=b" sets "limit" to "a=b". Spaces around
    // both parts are trimmed, and an empty value is let through.
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) {
      return usage_error("--set takes `path=value`, not `" + word + "`");
    }
    settings.emplace_back(trim(std::string_view(word).substr(0, equals)),
                          trim(std::string_view(word).substr(equals + 1)));
  }
  if (read.positional.size() != 3) return usage_error_str("add needs <pipeline> <id> <type>");
  const std::string& id = read.positional[1];
  const std::string& type = read.positional[2];
  const std::optional<std::string> next = read.last_value("--next");

  return run_edit_cycle(read.positional[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(const std::string added,
                      edit_add_node(in.text, id, type, next, settings, in.registry->manifests));
    // This step takes the text that already holds the new node, so it has to follow edit_add_node.
    // If either step fails, no answer reaches the edit cycle.
    VELMOR_TRY_ASSIGN(std::string text,
                      add_starting_outputs(added, id, *in.registry, pipeline_folder(in.path)));
    return EditAnswer{std::move(text), "adding " + ticked(id), id + "\t" + type};
  });
}

}  // namespace velmor::cli
