/*
 * Draws an arrow between two nodes, takes one away, or sets the node the flow starts at, by
 * rewriting the pipeline's text. The words are first matched to one of three forms. Each form then
 * hands run_edit_cycle a step that gives back the new text, a name for the change and a
 * tab-separated result line, and the cycle does the opening, the guarded write and the printing.
 */
#include "cli/edit/connect_command.hpp"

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

Result<int> connect_command(Words words, bool connect) {
  static constexpr OptionSpec kOptions[] = {{"--branch", true}, {"--start", false}};
  const CommandWords read = read_command_words(std::move(words), kOptions);
  const std::optional<std::string> branch = read.last_value("--branch");
  const std::vector<std::string>& args = read.positional;

  // Tried before the plain connect, whose three-word rule would refuse the two words `--start`
  // takes.
  if (read.has("--start")) {
    if (!connect || args.size() != 2 || branch) {
      return usage_error_str(
          "connect --start needs <pipeline> <to>: the node the flow starts at. It takes no "
          "<from> and no --branch, and there is no disconnect for it -- the flow always starts "
          "somewhere");
    }
    const std::string& to = args[1];
    // This step gets a null registry because it passes false. The two steps below dereference
    // in.registry, so they must keep passing true.
    return run_edit_cycle(args[0], false, [&](const EditInput& in) -> Result<EditAnswer> {
      VELMOR_TRY_ASSIGN(std::string text, edit_set_start(in.text, to));
      return EditAnswer{std::move(text), "starting the flow at " + ticked(to), "start\t+ " + to};
    });
  }

  if (connect) {
    if (args.size() != 3) return usage_error_str("connect needs <pipeline> <from> <to>");
    const std::string& from = args[1];
    const std::string& to = args[2];
    return run_edit_cycle(args[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
      VELMOR_TRY_ASSIGN(std::string text,
                        edit_connect(in.text, from, to, branch, in.registry->manifests));
      if (!branch) {
        return EditAnswer{std::move(text), "drawing " + ticked(from) + " -> " + ticked(to),
                          from + "\t+ " + to};
      }
      // For `a`, `b` and branch `ng` the line reads a, a tab, then `+ ng -> b`; without a branch
      // it ends in `+ b`.
      return EditAnswer{std::move(text),
                        "drawing " + ticked(from) + " -" + *branch + "-> " + ticked(to),
                        from + "\t+ " + *branch + " -> " + to};
    });
  }

  // The target is not named: the source, with the branch if one is given, picks the arrow.
  if (args.size() != 2) return usage_error_str("disconnect needs <pipeline> <from>");
  const std::string& from = args[1];
  return run_edit_cycle(args[0], true, [&](const EditInput& in) -> Result<EditAnswer> {
    VELMOR_TRY_ASSIGN(std::string text,
                      edit_set_next(in.text, from, branch, in.registry->manifests));
    if (!branch) {
      return EditAnswer{std::move(text), "rubbing out the arrow out of " + ticked(from),
                        from + "\t- (flow ends here)"};
    }
    return EditAnswer{std::move(text),
                      "rubbing out " + ticked(from) + "'s " + ticked(*branch) + " arrow",
                      from + "\t- " + *branch};
  });
}

}  // namespace velmor::cli
