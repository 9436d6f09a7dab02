// The trainer script the program carries, `train.py`: written out unchanged into the training
// environment's folder before every run, so the run always uses the script of this build.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace velmor::gym {

// The script's file name in the training environment's folder.
inline constexpr std::string_view kTrainerScriptName = "train.py";

// The script's text, byte for byte as built in.
std::string_view trainer_script();

// Writes the script as `train.py` into `environment_folder`, replacing whatever file is there;
// answers the path written, or the system's error.
Result<std::filesystem::path> write_trainer_script(const std::filesystem::path& environment_folder);

}  // namespace velmor::gym
