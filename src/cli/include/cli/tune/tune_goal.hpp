// What the goal routines of `camera tune` are handed and answer with, and the goal table's rows.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "base/result.hpp"
#include "cli/tune/tune_keep.hpp"
#include "cli/tune/tune_options.hpp"
#include "cli/tune/tune_trial.hpp"
#include "gige/camera.hpp"
#include "gige/registered_cameras.hpp"

namespace velmor::cli {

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

}  // namespace velmor::cli
