// `velmor camera tune`: resolves and opens the camera, prepares the inspection a scored goal
// runs, remembers the camera's settings, runs one goal and then keeps and reports its answer, or
// puts the camera back and refuses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/tune/tune_keep.hpp"
#include "cli/tune/tune_options.hpp"
#include "cli/tune/tune_trial.hpp"
#include "gige/camera.hpp"
#include "gige/registered_cameras.hpp"

namespace velmor::cli {

// The words after `tune`; gives the exit code or the failure to print.
Result<int> camera_tune(std::vector<std::string> words);

// The camera's settings before any goal runs; the feature names in `args` are the camera's own.
Result<CameraBefore> remember_camera(gige::Camera& camera, const TuneArgs& args);
// Puts the exposure, the gain and the automatic modes back, each write's failure ignored.
void restore_camera(gige::Camera& camera, const CameraBefore& before, const TuneArgs& args);

// What a goal answers with. The exposure-changing goals answer with the chosen trial; the
// separation goal with the chosen exposure, or with neither while it has nothing to keep yet.
struct GoalAnswer {
  std::optional<TrialRecord> trial;
  std::optional<double> separation_exposure = std::nullopt;
  // A goal that keeps and reports its own answer, given the keep target and the camera.
  std::function<Status(const std::optional<KeepTarget>&, const gige::ResolvedCamera&)> finish =
      nullptr;
};

// Everything a goal routine is handed.
struct GoalRun {
  gige::Camera& camera;
  const TuneArgs& args;
  const CameraBefore& before;
  const ScoreContext* score;
  bool has_keep_target;
  std::uint64_t& trials;
};

// One row of the goal table: which goal (and whether `--target highest`), its routine (none while
// it is not in this build), and the closing sentence of its refusal. The exposure-changing goals
// are put back by the command; the others put back what they changed themselves.
struct GoalEntry {
  TuneGoal goal;
  bool highest;
  Result<GoalAnswer> (*routine)(GoalRun& run);
  const char* closing;
  bool command_restores;
};
const GoalEntry& goal_entry(const TuneArgs& args);

// The score setup of the scored goals, before the camera is opened: the inspection loaded once
// to check the expression, its source and references. `scratch` is the picture path trials write.
Result<ScoreContext> prepare_scoring(const TuneArgs& args, const std::filesystem::path& scratch);

// "velmor-tune-{pid}.png" inside the tune's private scratch folder.
std::filesystem::path scratch_picture(const std::filesystem::path& folder);

// The answer of an exposure-changing goal, as text lines or the result event.
void report_exposure_answer(bool repeatability, bool json, const TrialRecord& answer,
                            const std::optional<KeepTarget>& kept, gige::Ipv4 address);
// The separation goal's answer: the result event, or the kept line or the not-kept note.
void report_separation_answer(bool json, double exposure_us, const std::optional<KeepTarget>& kept,
                              gige::Ipv4 address);

}  // namespace velmor::cli
