/*
 * Takes one parameter of a node out of the pipeline text so that its default applies again. The
 * command insists on exactly three words and passes run_edit_cycle a callback, whose answer
 * depends on whether the parameter had a value to remove.
 */
#include "cli/edit/unset_command.hpp"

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

Result<int> unset_command(Words words) {
  VELMOR_TRY_ASSIGN(const Words args,
                    exact_words(std::move(words), 3, "unset needs <pipeline> <node> <param.path>",
                                "`unset` takes no value: it puts the default back."));
  const std::string name = args[1] + "." + args[2];
  return run_edit_cycle(args[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(UnsetParamOutcome unset,
                      edit_unset_param(in.text, args[1], args[2], in.registry->manifests));
    // With no value set there is nothing to take out: the answer carries no new text and an empty
    // description, and its line reads, for example, `cam.gain`, a tab, then `(default),
    // unchanged`.
    if (!unset.old_value) return EditAnswer{std::nullopt, {}, name + "\t(default), unchanged"};
    return EditAnswer{std::move(unset.text), "unsetting " + ticked(name),
                      name + "\t" + *unset.old_value + " -> (default)"};
  });
}

}  // namespace velmor::cli
