// `velmor gym rename <gym> <name>` and `velmor gym rm <gym>`: a project renamed in place or
// deleted with everything in it. Neither touches the inspection: a cnn node keeps the model file
// it already runs, and both say so.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/capture_listing.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/run_folders.hpp"
#include "os/file_system.hpp"
#include "os/tree_removal.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

// The project folder a `<gym>` word names, made absolute when the word has no last name of its
// own (`.` or `..`), so that its name and its parent are the folder's real ones.
Result<fs::path> named_project_folder(const std::string& typed) {
  VELMOR_TRY_ASSIGN(fs::path folder, with_gym_forms(gym::gym_project_folder(typed)));
  if (!gym::path_last_component(folder).empty()) return folder;
  std::error_code failed;
  fs::path absolute = fs::absolute(folder, failed).lexically_normal();
  if (failed) return folder;
  if (absolute.filename().empty() && absolute.has_relative_path()) {
    absolute = absolute.parent_path();
  }
  return absolute;
}

// The number of captures the project lists, 0 when it does not load. The sidecars are counted
// without reading them: the folder is about to go.
std::size_t capture_count(const std::string& typed) {
  Result<gym::GymProject> project = gym::GymProject::load(typed);
  if (!project.ok()) return 0;
  const std::optional<gym::OpenedIndex> listed =
      gym::list_capture_ids(project->folder / utf8_path(gym::kCapturesFolder), project->folder);
  return listed ? listed->stems.size() : 0;
}

}  // namespace

Result<int> gym_rename(const std::string& project, const std::string& name) {
  VELMOR_TRY_ASSIGN(const fs::path folder, named_project_folder(project));
  VELMOR_CHECK(with_gym_forms(gym::check_project_name(name)));
  const std::string old_name = gym::path_last_component(folder);
  if (name == old_name) {
    print_stdout(gym::gym_dir_display(folder) + "\n");
    print_stderr(fmt::format("already called {}: nothing changed\n", name));
    return 0;
  }
  // Under the inspection's lock, so that no edit of the project is under way; a project of its
  // own holds no lock file open while its folder moves.
  InspectionLock lock;
  if (const auto inspection = gym::gym_inspection_folder(folder)) {
    VELMOR_TRY_ASSIGN(lock, lock_inspection(*inspection));
  }
  const fs::path renamed = folder.parent_path() / utf8_path(name);
  std::error_code failed;
  if (os::symlink_status(renamed, failed).type() != fs::file_type::not_found) {
    return Error(fmt::format("{} already exists. Pick another name, or delete that project first.",
                             gym::gym_dir_display(renamed)));
  }
  os::rename(folder, renamed, failed);
  if (failed) {
    return os_error(failed.value())
        .context(fmt::format("renaming {} to {} (is a file in it open somewhere?)",
                             gym::gym_dir_display(folder), name));
  }
  print_stdout(gym::gym_dir_display(renamed) + "\n");
  print_stderr(fmt::format(
      "renamed {0} to {1}. A cnn node already running models/{0}.onnx keeps it; the next Use "
      "writes models/{1}.onnx.\n",
      old_name, name));
  return 0;
}

// Links below the project, and the project folder itself when it is one, are removed as links:
// what they lead to is never deleted.
Result<int> gym_remove(const std::string& project) {
  VELMOR_TRY_ASSIGN(const fs::path folder, named_project_folder(project));
  InspectionLock lock;
  if (const auto inspection = gym::gym_inspection_folder(folder)) {
    VELMOR_TRY_ASSIGN(lock, lock_inspection(*inspection));
  }
  const std::size_t captures = capture_count(project);
  const std::size_t runs = gym::run_folders(folder).size();
  std::error_code failed;
  os::remove_tree(folder, failed);
  if (failed) {
    return os_error(failed.value())
        .context(fmt::format("deleting {} (is a file in it open somewhere?)",
                             gym::gym_dir_display(folder)));
  }
  print_stdout(gym::gym_dir_display(folder) + "\n");
  print_stderr(fmt::format(
      "deleted, with {} capture(s) and {} run(s). A cnn node keeps the model it already has.\n",
      captures, runs));
  return 0;
}

}  // namespace velmor::cli
