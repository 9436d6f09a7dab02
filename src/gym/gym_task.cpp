#include "gym/gym_task.hpp"

#include <array>

#include <fmt/format.h>

namespace velmor::gym {

namespace {

constexpr std::array<std::string_view, 4> kTaskNames = {"classify", "segment", "detect", "anomaly"};
constexpr std::array<std::string_view, 4> kLabelKeys = {"class", "paint", "object", "class"};

}  // namespace

std::string_view gym_task_name(GymTask task) {
  return kTaskNames[static_cast<std::size_t>(task)];
}

std::optional<GymTask> parse_gym_task(std::string_view word) {
  for (std::size_t i = 0; i < kTaskNames.size(); ++i) {
    if (kTaskNames[i] == word) return static_cast<GymTask>(i);
  }
  return std::nullopt;
}

std::string not_a_task_message(std::string_view word) {
  return fmt::format(
      "`{}` is not a task. A Gym project makes one of: classify (one class for the whole region), "
      "segment (a class for every pixel), detect (a box round every object), anomaly (how unlike "
      "the good parts, learned from good parts only).",
      word);
}

std::string_view task_label_key(GymTask task) {
  return kLabelKeys[static_cast<std::size_t>(task)];
}

bool task_is_drawn(GymTask task) {
  return task == GymTask::Segment || task == GymTask::Detect;
}

}  // namespace velmor::gym
