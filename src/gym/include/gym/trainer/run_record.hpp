// `run.toml`, the record of one training run: its opening (settings and held-out captures)
// written before the trainer starts, and its completion (the outcome, the trainer's environment,
// the model as the cnn node reads it and the trainer's last numbers) once the trainer has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "graph/node.hpp"
#include "gym/gym_project.hpp"
#include "gym/trainer/train_options.hpp"
#include "gym/trainer/trainer_stream.hpp"
#include "platform/child_process.hpp"

namespace velmor::gym {

// The opening of the record, every line ending with a line feed. `captures` is the number of
// exported captures.
std::string run_record_opening(const GymProject& project, const TrainOptions& options,
                               const std::vector<std::string>& held_out, std::uint64_t started_at,
                               std::int64_t model_version, std::size_t captures);

// How a run ended: finished with the model's digest and facts, or failed with a reason.
struct RunVerdict {
  std::optional<std::string> why;  // set when the run failed
  std::string hash;                // the model's digest when it finished
  std::vector<NodeFact> facts;     // the model's facts when it finished
  bool finished() const { return !why.has_value(); }
};

// The sections that follow the opening: [result] with `finished_at`, [environment] when the
// trainer started, [model] for a finished run and [last_epoch] when an epoch was reported.
std::string run_record_completion(std::uint64_t finished_at, const RunVerdict& verdict,
                                  const StreamMemory& stream);

// Checks the model file through the cnn node's own reader against what the project needs (task,
// classes, bands, the export's input width and height, shrink): the model's facts, or the reason
// it cannot be used.
Result<std::vector<NodeFact>> verify_trained_model(const GymProject& project,
                                                   const std::filesystem::path& model,
                                                   std::uint64_t width, std::uint64_t height);

// Judges the run in `run_folder` after the trainer ended as `end` says: finished when it exited
// with status 0 and left a model.onnx that passes verify_trained_model; otherwise failed, with the
// trainer's last error message or the tail of its stderr.txt. The failure to hash a model that
// passed is an error ("reading {} to hash it").
Result<RunVerdict> judge_run(const GymProject& project, const std::filesystem::path& run_folder,
                             std::uint64_t width, std::uint64_t height,
                             const platform::ChildEnd& end, const StreamMemory& stream);

}  // namespace velmor::gym
