// Which whole captures a training run keeps back to score on: chosen from the seed alone, so the
// same export, share and seed give the same list on every computer, and at least one capture of
// every class stays in training.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gym/gym_task.hpp"

namespace velmor::gym {

// SplitMix64: the generator whose draws shuffle the captures.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();

 private:
  std::uint64_t state_;
};

// The held-out capture ids in byte order, from the export's items (each with `capture` and, for
// classify and anomaly, `class`). Classify draws per class, anomaly among the `good` captures
// (every `defect` is held out), segment and detect among all; the generator carries from one
// group to the next. A group of n keeps back n × `hold_out` rounded half away from zero, at most
// n − 1. An item whose `capture` is not a text is never held out.
std::vector<std::string> choose_held_out(const std::vector<nlohmann::json>& items, GymTask task,
                                         std::size_t class_count, double hold_out,
                                         std::uint64_t seed);

}  // namespace velmor::gym
