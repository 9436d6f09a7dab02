// `velmor node build`: the build of one node and its report, as JSON on standard output or as
// the compiler's messages and a closing line on standard error.
#include "base/json_write.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/node_report_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "node_builder/build_json.hpp"
#include "node_builder/node_build.hpp"
#include "node_host/plugin_nodes.hpp"

namespace velmor::cli {

namespace nb = node_builder;

Result<int> node_build_report(const std::filesystem::path& node_folder, bool json) {
  VELMOR_TRY_ASSIGN(const nb::BuildOutcome outcome, nb::node_build(node_folder));
  const int code = outcome.toolchain ? 69 : outcome.built ? 0 : 3;
  if (json) {
    print_stdout(json_text(nb::build_outcome_json(outcome)) + "\n");
    return code;
  }
  if (outcome.toolchain) {
    print_stderr(outcome.toolchain->problem + "\n" + outcome.toolchain->fix + "\n");
    return code;
  }
  for (const nb::BuildDiagnostic& diagnostic : outcome.diagnostics)
    print_stderr(diagnostic.rendered);
  if (outcome.built) {
    print_stderr(built_line(node_host::node_dir_display(node_folder), outcome.bytes));
  } else if (outcome.diagnostics.empty()) {
    print_stderr(outcome.cargo_output);
  }
  return code;
}

}  // namespace velmor::cli
