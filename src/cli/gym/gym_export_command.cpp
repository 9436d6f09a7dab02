// `velmor gym export <gym> [--json]`: cuts every labelled capture of a project into its `.export`
// folder as the network will see it, and says where the export lies and what went into it. A
// refused or failed export prints nothing on standard output.
#include <fmt/format.h>

#include "base/json_write.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/gym_export.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"

namespace velmor::cli {

Result<int> gym_export_command(const std::string& project_word, bool json) {
  VELMOR_TRY_ASSIGN(const gym::GymProject project,
                    with_gym_forms(gym::GymProject::load(project_word)));
  VELMOR_TRY_ASSIGN(const gym::ExportSummary summary, gym::gym_export(project));
  const std::string shown = gym::gym_dir_display(summary.folder);
  if (json) {
    print_stdout(json_text(nlohmann::json{{"dir", shown},
                                          {"exported", summary.items.size()},
                                          {"left_out", summary.left_out},
                                          {"unanswered", summary.unanswered}}) +
                 "\n");
    return 0;
  }
  print_stdout(shown + "\n");
  print_stderr(fmt::format(
      "exported {} capture(s) at {}x{}, {} band(s); {} unanswered and {} left out were not\n",
      summary.items.size(), summary.width, summary.height, project.bands, summary.unanswered,
      summary.left_out));
  return 0;
}

}  // namespace velmor::cli
