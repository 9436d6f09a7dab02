// `velmor gym runs <gym> [--json]`: the project's training runs, newest first, each with how it
// ended and how its model scored. Reads only; nothing in a run folder stops the listing.
#include <algorithm>
#include <filesystem>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/run_folders.hpp"
#include "gym/run_list.hpp"

namespace velmor::cli {

Result<int> gym_runs(const std::string& project_word, bool json) {
  VELMOR_TRY_ASSIGN(const gym::GymProject project, gym::GymProject::load(project_word));
  // Run folders are named by their start time so that they sort in time order: newest first.
  std::vector<std::filesystem::path> runs = gym::run_folders(project.folder);
  std::reverse(runs.begin(), runs.end());
  nlohmann::json summaries = nlohmann::json::array();
  for (const std::filesystem::path& run : runs) {
    summaries.push_back(gym::run_summary(run, project.task));
  }
  if (json) {
    print_stdout(json_text(summaries) + "\n");
    return 0;
  }
  if (summaries.empty()) {
    print_stdout(fmt::format("no runs yet: `velmor gym train {}` makes one\n",
                             gym::gym_dir_display(project.folder)));
    return 0;
  }
  std::string text;
  for (const nlohmann::json& summary : summaries) {
    text +=
        fmt::format("{}\t{}\t{}\n", summary["run"].get<std::string>(),
                    summary["status"].get<std::string>(), gym::run_score_text(summary["score"]));
  }
  print_stdout(text);
  return 0;
}

}  // namespace velmor::cli
