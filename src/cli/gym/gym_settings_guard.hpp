// The guard that keeps training and scoring from using a project's settings while the editor
// holds unsaved changes of them: those changes sit in the draft beside `gym.toml`.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// Nothing when there is no draft of the project's `gym.toml`, or the draft equals it byte for
// byte (or neither can be read); otherwise the refusal naming the project and `user`, the word
// for what is about to use the saved settings ("training").
Status refuse_unsaved_gym_settings(const std::filesystem::path& project_folder,
                                   std::string_view user);

}  // namespace velmor::cli
