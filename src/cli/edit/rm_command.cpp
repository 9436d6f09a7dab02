/*
 * Removes one node from a pipeline by its id: after the word count is checked, run_edit_cycle gets
 * a callback in which edit_remove_node makes the new text, and a failure there is returned in
 * place of an answer.
 */
#include "cli/edit/rm_command.hpp"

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

Result<int> rm_command(Words words) {
  VELMOR_TRY_ASSIGN(const Words args, exact_words(std::move(words), 2, "rm needs <pipeline> <id>"));
  // Refers into `args`, which outlives the run_edit_cycle call, so the callback can capture it by
  // reference.
  const std::string& id = args[1];
  return run_edit_cycle(args[0], false, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(std::string text, edit_remove_node(in.text, id));
    return EditAnswer{std::move(text), "removing " + ticked(id), "removed " + id};
  });
}

}  // namespace velmor::cli
