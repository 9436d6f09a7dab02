/*
 * Switches one node of a pipeline on or off by editing the pipeline's text through run_edit_cycle.
 * Both verbs share this code, and the flag picks the wording as well as the state to set.
 */
#include "cli/edit/enable_command.hpp"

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

Result<int> enable_command(Words words, bool on) {
  const std::string verb = on ? "enable" : "disable";
  VELMOR_TRY_ASSIGN(
      const Words args,
      exact_words(std::move(words), 2, verb + " needs <pipeline> <id>",
                  ticked(verb) + " takes one node: `velmor " + verb + " <pipeline> <id>`."));
  const std::string& id = args[1];
  const std::string state = on ? "on" : "off";
  // The edit needs only the text, the id and the state, so no registry is built.
  return run_edit_cycle(args[0], false, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(EditOutcome outcome, edit_set_enabled(in.text, id, on));
    // Giving no text makes the cycle skip the write but still print the line and return 0:
    // disabling `blur` twice prints `off`, then `off, unchanged`.
    if (!outcome.changed) return EditAnswer{std::nullopt, {}, id + "\t" + state + ", unchanged"};
    const std::string change =
        on ? "switching " + ticked(id) + " back on" : "switching " + ticked(id) + " off";
    return EditAnswer{std::move(outcome.text), change, id + "\t" + state};
  });
}

}  // namespace velmor::cli
