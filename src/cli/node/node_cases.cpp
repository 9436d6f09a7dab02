// `velmor node cases`: a node's truth cases, one line or one JSON object each.
#include <utility>
#include <vector>

#include "base/json_write.hpp"
#include "cli/node/node_chart.hpp"
#include "cli/node/node_folder.hpp"
#include "cli/node/node_forms.hpp"
#include "cli/node/node_list.hpp"
#include "cli/node/picture_text.hpp"
#include "cli/shell/text_helpers.hpp"
#include "toml/inline_text.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

nlohmann::json truth_case_json(const node_host::TruthCase& truth_case,
                               const std::optional<fs::path>& pipeline_folder) {
  nlohmann::json picture = nullptr;
  if (!truth_case.picture.empty()) {
    picture = pipeline_folder ? picture_text_in_project(*pipeline_folder, truth_case.picture)
                              : path_text(truth_case.picture);
  }
  const std::string settings =
      truth_case.settings.is_table() ? toml_lines(truth_case.settings.as_table()) : "";
  return {
      {"name", truth_case.name},
      {"picture", std::move(picture)},
      {"note", truth_case.note ? nlohmann::json(*truth_case.note) : nlohmann::json(nullptr)},
      {"settings", settings},
      {"finds_nothing", truth_case.expects_absent()},
  };
}

Result<int> node_case_list(const std::string& node_folder,
                           const std::optional<std::string>& relative_to, bool json) {
  VELMOR_TRY_ASSIGN(const fs::path folder, resolve_node_dir(node_folder));
  std::optional<fs::path> pipeline_folder;
  if (relative_to) {
    VELMOR_TRY_ASSIGN(fs::path found, pipeline_folder_arg(*relative_to));
    pipeline_folder = std::move(found);
  }
  VELMOR_TRY_ASSIGN(const std::vector<node_host::TruthCase> cases,
                    node_host::read_truth_cases(folder));
  if (json) {
    nlohmann::json objects = nlohmann::json::array();
    for (const node_host::TruthCase& c : cases)
      objects.push_back(truth_case_json(c, pipeline_folder));
    print_stdout(json_text(objects) + "\n");
  } else {
    std::string text;
    for (const node_host::TruthCase& c : cases) text += c.name + "\t" + c.note.value_or("") + "\n";
    print_stdout(text);
  }
  return 0;
}

}  // namespace velmor::cli
