// `velmor gym train <gym> [options] [--json]`: exports the project as the network sees it, keeps
// back whole captures from the seed, records the run's settings and split in a new run folder,
// runs the trainer under uv and follows what it prints, then judges the run and completes its
// record with the model as the cnn node reads it.
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "cli/gym/gym_forms.hpp"
#include "cli/gym/gym_settings_guard.hpp"
#include "cli/gym/gym_usage.hpp"
#include "cli/shell/text_helpers.hpp"
#include "gym/gym_export.hpp"
#include "gym/gym_paths.hpp"
#include "gym/gym_project.hpp"
#include "gym/trainer/environment_check.hpp"
#include "gym/trainer/held_out.hpp"
#include "gym/trainer/run_folder.hpp"
#include "gym/trainer/run_record.hpp"
#include "gym/trainer/train_job.hpp"
#include "gym/trainer/train_options.hpp"
#include "gym/trainer/trainer_process.hpp"
#include "gym/trainer_script.hpp"
#include "platform/toolchain.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNothingHeldOut =
    " -- too few to keep any back, so the score will be on the training captures";
constexpr std::string_view kScoredOnTraining =
    "no captures were kept back, so this model has only been scored on what it trained on\n";

// The failure of a file write as the system reported it, without the path in front.
Error system_write_error(const Error& failure) {
  return Error(failure.root(), failure.kind());
}

Status write_run_file(const fs::path& path, std::string_view text) {
  Status written = write_file_atomic(path, text);
  if (!written) return system_write_error(written.error());
  return {};
}

// The environment's problem and its fix, and exit code 69.
int environment_not_ready(const gym::EnvironmentStatus& status, bool json) {
  if (json) {
    print_stdout(json_text(nlohmann::json{
                     {"event", "failed"}, {"fix", status.fix}, {"why", status.problem}}) +
                 "\n");
  } else {
    print_stderr(status.problem + "\n  " + status.fix + "\n");
  }
  return 69;
}

}  // namespace

Result<int> gym_train(const std::string& project_word, const std::vector<std::string>& rest,
                      bool json) {
  VELMOR_TRY_ASSIGN(const gym::GymProject project,
                    with_gym_forms(gym::GymProject::load(project_word)));
  VELMOR_CHECK(refuse_unsaved_gym_settings(project.folder, "training"));
  VELMOR_TRY_ASSIGN(const gym::TrainOptions options,
                    with_gym_forms(gym::parse_train_options(rest)));

  const gym::EnvironmentStatus environment = gym::check_environment();
  if (!environment.ready()) return environment_not_ready(environment, json);

  VELMOR_TRY_ASSIGN(const gym::ExportSummary exported, gym::gym_export(project));
  const std::vector<std::string> held_out = gym::choose_held_out(
      exported.items, project.task, project.classes.size(), options.hold_out, options.seed);

  VELMOR_TRY_ASSIGN(const gym::RunFolder run,
                    gym::create_run_folder(project.folder / "runs", now_unix_seconds));
  const std::int64_t model_version = gym::run_model_version(run.name);
  VELMOR_CHECK(
      write_run_file(run.path / "job.json", gym::train_job_json(options, held_out, model_version)));
  const std::string opening = gym::run_record_opening(project, options, held_out, run.started_at,
                                                      model_version, exported.items.size());
  VELMOR_CHECK(write_run_file(run.path / "run.toml", opening));

  const fs::path environment_folder = platform::gym_env_folder();
  Result<fs::path> script = gym::write_trainer_script(environment_folder);
  if (!script) return system_write_error(script.error());
  const std::string shown = gym::gym_dir_display(run.path);
  if (!json) {
    print_stderr(shown + ": " + std::to_string(exported.items.size() - held_out.size()) +
                 " capture(s) to train on, " + std::to_string(held_out.size()) + " held out" +
                 std::string(held_out.empty() ? kNothingHeldOut : "") + "\n");
  }

  const std::optional<fs::path> uv = platform::find_uv();
  const std::vector<std::string> command =
      gym::trainer_command(uv ? path_utf8(*uv) : std::string("uv"), environment_folder, *script,
                           exported.folder, run.path);
  VELMOR_TRY_ASSIGN(const gym::TrainerEnd trainer,
                    gym::run_trainer(command, run.path, json, std::cout, std::cerr));

  VELMOR_TRY_ASSIGN(const gym::RunVerdict verdict,
                    gym::judge_run(project, run.path, exported.width, exported.height, trainer.end,
                                   trainer.stream));
  VELMOR_CHECK(write_run_file(
      run.path / "run.toml",
      opening + gym::run_record_completion(now_unix_seconds(), verdict, trainer.stream)));

  if (!verdict.finished()) return Error("the run in " + shown + " failed").cause(*verdict.why);
  if (json) {
    print_stdout(json_text(nlohmann::json{{"event", "finished"}, {"run", shown}}) + "\n");
  } else {
    print_stdout(shown + "\n");
    if (held_out.empty()) print_stderr(kScoredOnTraining);
  }
  return 0;
}

}  // namespace velmor::cli
