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
#include "cli/tune/tune_goal.hpp"
#include "cli/tune/tune_keep.hpp"
#include "cli/tune/tune_options.hpp"
#include "cli/tune/tune_trial.hpp"
#include "gige/camera.hpp"
#include "gige/registered_cameras.hpp"

namespace velmor::cli {

// The words after `tune`; gives the exit code or the failure to print.
Result<int> camera_tune(std::vector<std::string> words);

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
