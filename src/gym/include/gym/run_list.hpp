// A project's training runs as `gym runs` lists them: each run's record (`run.toml`) and its
// evaluation (`eval.json`) read into one summary, and the short text of its score.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "gym/gym_task.hpp"

namespace velmor::gym {

// The summary of the run in `run_folder`: device, epochs, held_out, last_epoch, path,
// resubstitution, run, score, status and why. What cannot be read is null (a record that cannot
// be read is "unfinished"); the score follows the project's task, not the run's.
nlohmann::json run_summary(const std::filesystem::path& run_folder, GymTask task);

// "not scored", "90.0% right", "IoU 0.735", "precision -, recall 80.0%" or "scored".
std::string run_score_text(const nlohmann::json& score);

}  // namespace velmor::gym
