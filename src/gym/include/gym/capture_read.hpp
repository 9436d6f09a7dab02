// One capture judged: labelled (with the class names its label gives), unanswered, started, or
// left out with a sentence saying why a network cannot learn from it. Every command that looks at
// captures reads them here, so these rules decide alike for health, export, training and scoring.
#pragma once

#include <filesystem>
#include <string_view>

#include "gym/captures.hpp"
#include "gym/captures_index.hpp"
#include "gym/gym_project.hpp"

namespace velmor::gym {

// The capture `id` of the project's `captures_folder`, its sidecar's text and its picture's size
// read through `index`. Never fails: whatever is wrong with the capture is its left-out reason, a
// clause about the capture without its id ("its picture {} is missing or unreadable").
Capture read_capture(const GymProject& project, const std::filesystem::path& captures_folder,
                     std::string_view id, CapturesIndex& index);

}  // namespace velmor::gym
