/*
 * Answers whether a pipeline is ready by parsing the run options, opening the machine context,
 * loading the pipeline with it and running check_ready. Each step feeds the next and a failure
 * returns at once, so 0 means that every step passed.
 */
#include "cli/inspect/resolve_command.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "base/json_write.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_machine_context.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "manifest/manifest_query.hpp"
#include "pipeline/checks.hpp"
#include "pipeline/lint.hpp"
#include "pipeline/pipeline.hpp"

namespace velmor::cli {

Result<int> resolve_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(const RunOptions options, parse_run_options(std::move(words), false));
  VELMOR_TRY_ASSIGN(MachineContext context, open_machine_context(options));
  VELMOR_TRY_ASSIGN(const Pipeline pipeline, load_for_run(options, context));
  // Comes last because it needs the loaded pipeline; its error is passed on unchanged.
  VELMOR_CHECK(check_ready(pipeline));
  return 0;
}

}  // namespace velmor::cli
