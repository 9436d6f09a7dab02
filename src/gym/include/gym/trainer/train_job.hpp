// `job.json`, what the trainer is asked to do: the settings of the run and the captures it must
// not train on, written before it starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gym/trainer/train_options.hpp"

namespace velmor::gym {

// The job as the file holds it: two-space indentation, keys in byte order, no final line feed.
std::string train_job_json(const TrainOptions& options, const std::vector<std::string>& held_out,
                           std::int64_t model_version);

}  // namespace velmor::gym
