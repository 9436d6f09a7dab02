/*
 * Sets one parameter of a node in the pipeline text. The command insists on exactly four words and
 * hands run_edit_cycle a callback, which edits the text against the registry's manifests and
 * answers with the new text, a description of the edit and a line showing the old and new values.
 */
#include "cli/edit/set_command.hpp"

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

Result<int> set_command(Words words) {
  VELMOR_TRY_ASSIGN(
      const Words args,
      exact_words(std::move(words), 4, "set needs <pipeline> <node> <param.path> <value>",
                  "A value with spaces in it needs quoting."));
  const std::string& node = args[1];
  const std::string& path = args[2];
  const std::string& value = args[3];
  return run_edit_cycle(args[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(SetParamOutcome set,
                      edit_set_param(in.text, node, path, value, in.registry->manifests));
    const std::string name = node + "." + path;
    // For node `cam` and path `gain` with no earlier value and a new value of `5`, the line is
    // `cam.gain`, a tab, then `(default) -> 5`.
    std::string line = name + "\t" + set.old_value.value_or("(default)") + " -> " + set.new_value;
    return EditAnswer{std::move(set.text), ticked(name + " = " + value), std::move(line)};
  });
}

}  // namespace velmor::cli
