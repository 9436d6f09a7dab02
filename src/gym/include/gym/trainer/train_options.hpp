// The settings of one training run as `velmor gym train` reads them from the words after the
// project: how long and how fast the trainer learns, which share of the captures is kept back to
// score on, the seed of that choice and the augmentations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::gym {

struct TrainOptions {
  std::uint32_t epochs = 30;
  std::uint32_t batch = 16;
  double lr = 0.001;
  double hold_out = 0.2;  // at least 0, below 0.9
  std::uint64_t seed = 1;
  bool flip = false;
  bool light = true;
  bool pretrained = true;
};

// Reads the words left to right; a repeated option takes its last value. Every refusal is a
// Usage failure with its message alone: "{option} is {description}", "{option} needs a value" or
// "gym train does not take `{word}`".
Result<TrainOptions> parse_train_options(const std::vector<std::string>& words);

}  // namespace velmor::gym
