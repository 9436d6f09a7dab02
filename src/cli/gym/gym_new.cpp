// `velmor gym new <pipeline> <name> --task <task> [options]`: an empty Gym project beside an
// inspection, `gym/<name>/` with a commented gym.toml and an empty captures folder. Every check,
// the read-back of the text about to be written included, runs before anything is written.
#include <array>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/outside_names.hpp"
#include "base/path_text.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "gym/captures.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/gym_template.hpp"
#include "os/file_system.hpp"
#include "package/paths.hpp"

namespace velmor::cli {

namespace {

// What the options ask for, before any of it is judged against the others.
struct NewProjectOptions {
  std::optional<gym::GymTask> task;
  std::vector<std::string> classes;
  std::uint32_t bands = 3;
  std::optional<gym::RegionBox> region;
  std::uint32_t shrink = 1;
};

constexpr std::array<std::string_view, 5> kNewOptions = {"--task", "--class", "--bands", "--region",
                                                         "--shrink"};

// The options two words at a time, an option word and its value; a later `--task`, `--bands`,
// `--region` or `--shrink` replaces an earlier one.
Result<NewProjectOptions> read_options(const std::vector<std::string>& words) {
  NewProjectOptions options;
  for (std::size_t i = 0; i < words.size(); i += 2) {
    const std::string& option = words[i];
    if (std::find(kNewOptions.begin(), kNewOptions.end(), option) == kNewOptions.end()) {
      return usage_error_of("gym", fmt::format("gym new does not take `{}`", option));
    }
    if (i + 1 >= words.size()) return usage_error_of("gym", option + " needs a value");
    const std::string& value = words[i + 1];
    if (option == "--task") {
      options.task = gym::parse_gym_task(value);
      if (!options.task) return Error(gym::not_a_task_message(value));
    } else if (option == "--class") {
      options.classes.push_back(value);
    } else if (option == "--bands") {
      if (value != "1" && value != "3") {
        return usage_error_of(
            "gym", fmt::format("--bands is 1 for a grey network or 3 for colour, not `{}`", value));
      }
      options.bands = value == "1" ? 1 : 3;
    } else if (option == "--region") {
      VELMOR_TRY_ASSIGN(options.region, with_gym_forms(gym::parse_region_option(value)));
    } else {
      VELMOR_TRY_ASSIGN(options.shrink, with_gym_forms(gym::parse_shrink(value)));
    }
  }
  return options;
}

}  // namespace

Result<int> gym_new(const std::string& pipeline, const std::string& name,
                    const std::vector<std::string>& words) {
  VELMOR_TRY_ASSIGN(NewProjectOptions options, read_options(words));
  if (!options.task) {
    return usage_error_of(
        "gym", "gym new needs --task classify, --task segment, --task detect or --task anomaly");
  }
  const gym::GymTask task = *options.task;
  if (task == gym::GymTask::Anomaly) {
    const bool good_then_defect = options.classes.size() == 2 && options.classes[0] == "good" &&
                                  options.classes[1] == "defect";
    if (!options.classes.empty() && !good_then_defect) {
      return usage_error_of("gym",
                            "an anomaly project's classes are always `good` and `defect`, so it "
                            "takes no --class: leave them out");
    }
    options.classes = {"good", "defect"};
  }
  VELMOR_CHECK(with_gym_forms(gym::check_project_name(name)));
  VELMOR_CHECK(check_made_path(utf8_path(name)));
  for (const std::string& class_name : options.classes) {
    VELMOR_CHECK(gym::check_class_name(task, class_name));
  }
  VELMOR_TRY_ASSIGN(const std::filesystem::path pipeline_file, pipeline_arg(pipeline));
  const std::filesystem::path folder = pipeline_folder(pipeline_file) / "gym" / utf8_path(name);
  // The name is checked free and taken under the inspection's lock.
  VELMOR_TRY_ASSIGN(const InspectionLock lock, lock_pipeline_inspection(pipeline_file));
  const std::string shown = gym::gym_dir_display(folder);
  std::error_code unseen;
  if (os::symlink_status(folder, unseen).type() != std::filesystem::file_type::not_found) {
    if (unseen) return os_error(unseen.value()).context("looking at " + path_utf8(folder));
    return Error(fmt::format(
        "{} already exists, and a new project would write over it. Pick another name.", shown));
  }
  const std::string text =
      gym::gym_toml_template(task, options.bands, options.shrink, options.region, options.classes);
  VELMOR_CHECK(gym::GymProject::parse(folder, text));

  std::error_code failed;
  os::create_directories(folder / utf8_path(gym::kCapturesFolder), failed);
  if (failed) return os_error(failed.value()).context("creating " + path_utf8(folder));
  VELMOR_CHECK(write_file_atomic(folder / utf8_path(gym::kGymToml), text));

  print_stdout(shown + "\n");
  // The next step names the folder as it is reached from the working folder, so that it runs
  // as typed.
  print_stderr(fmt::format("{} {} project. `velmor gym add {} <pictures>` brings pictures in.\n",
                           task == gym::GymTask::Anomaly ? "an" : "a", gym::gym_task_name(task),
                           typed_path(folder)));
  return 0;
}

}  // namespace velmor::cli
