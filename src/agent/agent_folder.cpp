/*
 * Finds the `agent` folder under the home directory and creates it with its missing parents; one
 * that is already there is no error.
 */
#include "agent/agent_folder.hpp"

#include <system_error>

#include "base/path_text.hpp"
#include "os/file_system.hpp"
#include "platform/home.hpp"

namespace velmor {

Result<std::filesystem::path> agent_folder() {
  VELMOR_TRY_ASSIGN(const std::filesystem::path home, home_dir());
  std::filesystem::path folder = home / "agent";
  std::error_code error;
  os::create_directories(folder, error);
  if (error) return os_error(error.value()).context("creating " + path_utf8(folder));
  return folder;
}

}  // namespace velmor
