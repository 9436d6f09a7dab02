#include "gym/trainer_script.hpp"

#include "base/files.hpp"
#include "base/path_text.hpp"

namespace velmor::gym {

Result<std::filesystem::path> write_trainer_script(
    const std::filesystem::path& environment_folder) {
  std::filesystem::path path = environment_folder / utf8_path(kTrainerScriptName);
  VELMOR_CHECK(write_file_atomic(path, trainer_script()));
  return path;
}

}  // namespace velmor::gym
