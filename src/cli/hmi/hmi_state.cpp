/*
 * Prints the screens' state path for the pipeline the argument names, without loading that
 * pipeline; `hmi_show` gives the same path as `state`.
 */
#include <string>

#include "base/path_text.hpp"
#include "cli/hmi/hmi_files.hpp"
#include "cli/hmi/hmi_verbs.hpp"
#include "cli/hmi/screen_state.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {

Result<int> hmi_state(const std::string& pipeline) {
  VELMOR_TRY_ASSIGN(const InspectionDir inspection, hmi_inspection_dir(pipeline));
  const std::string line = path_utf8(screens_state_path(inspection.pipeline)) + "\n";
  print_stdout(line);
  return 0;
}

}  // namespace velmor::cli
