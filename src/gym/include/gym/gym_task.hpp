// What a Gym project's network does, its name, and the key of a capture's label that holds the
// task's answer. Small on its own so that the scorers, the trainer and the evaluation take it
// without the project reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor::gym {

// The order is the task's number (0 to 3); tables by task follow it.
enum class GymTask {
  Classify,  // one class for the whole region
  Segment,   // a class for every pixel
  Detect,    // a box round every object
  Anomaly,   // how unlike the good parts, fitted on good parts only
};

// The lower-case word of a task: "classify", "segment", "detect", "anomaly".
std::string_view gym_task_name(GymTask task);
// The task a word names, compared exactly; none for any other word.
std::optional<GymTask> parse_gym_task(std::string_view word);
// "`{word}` is not a task. A Gym project makes one of: ..."
std::string not_a_task_message(std::string_view word);
// The key of a capture's `[label]` that holds the task's answer: `class`, `paint`, `object`,
// `class`.
std::string_view task_label_key(GymTask task);
// Whether a label of this task is drawn (painted areas or boxes) rather than one class.
bool task_is_drawn(GymTask task);

}  // namespace velmor::gym
